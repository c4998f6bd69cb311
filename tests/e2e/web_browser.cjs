// A caller in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core, loads the web door's page from a running host, logs on
// as a demo caller, reads the menu from the terminal's own buffer, lists a
// directory and logs off, and the page says the host hung up; its button
// calls again. A second page while the first holds the line shows the busy
// text.
// Usage: node web_browser.cjs SRC URL [SCREENSHOT.png]; WEB_BROWSER_ARGS adds
// flags of the browser's.
"use strict";

const path = require("path");
const fs = require("fs");
const os = require("os");
const { execFileSync } = require("child_process");

const [src, url, screenshot] = process.argv.slice(2);
const puppeteer = require(path.join(src, "web/node_modules/puppeteer-core"));

function fail(what) {
  console.error("FAIL: " + what);
  process.exit(1);
}

// The browser on PATH, never one of puppeteer's own.
function chromium() {
  for (const name of ["chromium", "chromium-browser"]) {
    try {
      return execFileSync("sh", ["-c", "command -v " + name], { encoding: "utf8" }).trim();
    } catch (e) {
      // next
    }
  }
  fail("no chromium on PATH");
}

// The terminal's screen, row by row, as xterm.js holds it.
function screenText(page) {
  return page.evaluate(() => {
    const b = window.corvalen.term.buffer.active;
    const rows = [];
    for (let i = 0; i < b.length; i++) rows.push(b.getLine(i).translateToString(true));
    return rows.join("\n");
  });
}

const t0 = Date.now();
async function waitFor(page, what, test, ms = 20000) {
  if (process.env.WEB_TRACE) console.error(((Date.now() - t0) / 1000).toFixed(1) + " " + what);
  const until = Date.now() + ms;
  let last = "";
  while (Date.now() < until) {
    last = await screenText(page);
    if (await test(last)) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  fail(what + "; the screen was:\n" + last + "\n(state " + (await page.evaluate(() => window.corvalen.state())) + ")");
}

const sees = (page, text, ms) => waitFor(page, "no '" + text + "'", (s) => s.includes(text), ms);
const state = (page) => page.evaluate(() => window.corvalen.state());
async function stateIs(page, want) {
  await waitFor(page, "the page never said " + want, async () => (await state(page)) === want);
}

async function type(page, text) {
  await page.focus(".xterm-helper-textarea");
  await page.keyboard.type(text);
}

(async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "corvalen-chromium-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                "--window-size=1000,760"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  // More of them from the caller of the script (a test proxy's own certificate).
  if (process.env.WEB_BROWSER_ARGS) args.push(...process.env.WEB_BROWSER_ARGS.split(" ").filter(Boolean));
  const browser = await puppeteer.launch({ executablePath: chromium(), headless: true, args, defaultViewport: null,
                                           pipe: true });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1000, height: 760 });
    await page.goto(url, { waitUntil: "load" });
    await sees(page, "Enter First Name");
    if ((await state(page)) !== "connected") fail("the page does not say it is connected");
    const rows = await page.evaluate(() => [window.corvalen.term.cols, window.corvalen.term.rows]);
    if (rows[0] !== 80 || rows[1] !== 25) fail("the terminal is " + rows.join("x") + ", not 80x25");
    await type(page, "guest caller guest\r");
    await sees(page, "Press <ENTER> to Continue...");
    // The pause ignores what was typed ahead of it.
    await new Promise((r) => setTimeout(r, 1200));
    await type(page, "\r");
    const menu = await sees(page, "Select : ");
    if (!/\bD\b.*ownload/i.test(menu)) fail("the menu has no download command:\n" + menu);

    // A second caller while the first holds the line.
    const second = await browser.newPage();
    await second.goto(url, { waitUntil: "load" });
    await stateIs(second, "busy");
    await sees(second, "The line is busy.");
    const busyStatus = await second.$eval("#state", (e) => e.textContent);
    if (busyStatus !== "The line is busy") fail("the second page says '" + busyStatus + "'");
    if (await second.$eval("#again", (e) => e.hidden)) fail("no way to call again on the busy page");
    await second.close();

    await type(page, "L\r");
    await sees(page, "Directory for C:");
    await sees(page, "README.TXT");
    if (screenshot) await page.screenshot({ path: screenshot });
    await sees(page, "Press <ENTER>");
    await type(page, "\r");
    await sees(page, "Select : ");
    await type(page, "G\r");
    await sees(page, "comment");
    await type(page, "N\r");
    await sees(page, "Goodbye!");
    await stateIs(page, "hung-up");
    const status = await page.$eval("#state", (e) => e.textContent);
    if (status !== "The host hung up") fail("the page says '" + status + "' after the goodbye");
    // The button calls again, and the host answers anew.
    await page.click("#again");
    await stateIs(page, "connected");
    await waitFor(page, "nothing on the screen of the second call", (s) => s.trim().length > 0);
    console.log("web browser: ok");
  } finally {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
})().catch((e) => fail(e.stack || String(e)));
