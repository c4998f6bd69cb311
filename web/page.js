// The caller's terminal: 80x25 cells in the colours of a CGA screen, on the
// host's WebSocket door at /call. It calls as soon as it is loaded, shows the
// state of the call, and calls again on the button or Enter once the call
// is over. The host's screens come as UTF-8 (the host translates its code
// page for this door); what is typed goes back as the terminal sends it.
"use strict";

(function () {
  const COLS = 80;
  const ROWS = 25;
  // The 16 colours of the CGA in the terminal's ANSI order; ANSI yellow is
  // the CGA's brown.
  const CGA = {
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa", cursorAccent: "#000000",
    selectionBackground: "#5555ff",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55", brightYellow: "#ffff55",
    brightBlue: "#5555ff", brightMagenta: "#ff55ff", brightCyan: "#55ffff", brightWhite: "#ffffff",
  };
  // Close codes of the door: busy is "try again later"; an address refused
  // for its failed logons is a "policy violation".
  const TRY_AGAIN_LATER = 1013;
  const POLICY_VIOLATION = 1008;

  const STATES = {
    calling: "Calling\u2026",
    connected: "Connected",
    busy: "The line is busy",
    refused: "Refused for failed logons",
    "hung-up": "The host hung up",
    "no-answer": "No answer",
  };

  const term = new Terminal({
    cols: COLS,
    rows: ROWS,
    theme: CGA,
    fontFamily: '"Px437 IBM VGA 8x16", "Perfect DOS VGA 437", "DejaVu Sans Mono", "Liberation Mono", monospace',
    fontSize: 18,
    lineHeight: 1.0,
    cursorBlink: true,
    cursorStyle: "underline",
    scrollback: 0,
    drawBoldTextInBrightColors: true,
    minimumContrastRatio: 1,
  });
  const fit = new FitAddon.FitAddon();
  term.loadAddon(fit);
  term.open(document.getElementById("screen"));

  // The screen stays 80x25; the font takes the room the window gives.
  function fitFont() {
    for (let size = 24; size >= 8; size -= 1) {
      term.options.fontSize = size;
      const room = fit.proposeDimensions();
      if (!room || (room.cols >= COLS && room.rows >= ROWS)) break;
    }
    term.resize(COLS, ROWS);
  }
  window.addEventListener("resize", fitFont);
  fitFont();

  const stateText = document.getElementById("state");
  const again = document.getElementById("again");
  let socket = null;
  let attach = null;
  let state = "calling";

  function show(next) {
    state = next;
    document.body.dataset.state = next;
    stateText.textContent = STATES[next];
    again.hidden = next === "calling" || next === "connected";
  }

  function call() {
    if (socket) return;
    show("calling");
    term.reset();
    const scheme = location.protocol === "https:" ? "wss:" : "ws:";
    const ws = new WebSocket(scheme + "//" + location.host + "/call");
    ws.binaryType = "arraybuffer";
    socket = ws;
    let opened = false;
    ws.addEventListener("open", () => {
      opened = true;
      attach = new AttachAddon.AttachAddon(ws);
      term.loadAddon(attach);
      show("connected");
      term.focus();
    });
    ws.addEventListener("close", (event) => {
      if (attach) attach.dispose();
      attach = null;
      socket = null;
      if (event.code === TRY_AGAIN_LATER) show("busy");
      else if (event.code === POLICY_VIOLATION) show("refused");
      else show(opened ? "hung-up" : "no-answer");
      again.focus();
    });
  }

  again.addEventListener("click", call);
  window.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !socket) {
      event.preventDefault();
      call();
    }
  });

  // For those who look at the page from outside (its test).
  window.corvalen = { term, state: () => state, call };
  call();
})();
