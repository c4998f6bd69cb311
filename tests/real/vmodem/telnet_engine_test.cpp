/*
 * Drives a TelnetEngine without sockets: bytes go in as strings, and what comes out collects in
 * two buffers, one for the host and one for the far end, which the tests compare byte for byte.
 * Both buffers grow over the life of a Wire, so a test that only cares about later output clears
 * them first. Two tables hold the short transcripts, one for received bytes and one for sent
 * bytes. Loops and a seeded generator then move the edges of reads and writes around, because the
 * engine carries a half-seen command or a held CR from one call to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "real/vmodem/telnet_engine.h"

namespace {

// Telnet bytes, spelled so that hex escapes never run into the next text.
#define IAC "\xff"
#define DONT "\xfe"
#define DO "\xfd"
#define WONT "\xfc"
#define WILL "\xfb"
#define SB "\xfa"
#define SE "\xf0"
#define NOP "\xf1"
#define AYT "\xf6"
#define O_BINARY "\x00"
#define O_ECHO "\x01"
#define O_SGA "\x03"
#define O_TTYPE "\x18"
#define O_NAWS "\x1f"
#define O_COMPRESS2 "\x56"

// Takes the literal as an array so that its length comes from the type and a NUL inside it
// survives; only the terminator is cut. B(IAC DO O_BINARY) is three bytes, where a string built
// from a plain char pointer would stop after two.
template <std::size_t N>
std::string B(const char (&s)[N]) {
  return std::string(s, N - 1);
}

struct Wire {
  TelnetEngine engine;
  std::string host;
  std::string peer;
  explicit Wire(TelnetRole role) : engine(role) {}
  void in(const std::string& bytes) {
    engine.receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), host, peer);
  }
  void out(const std::string& bytes) {
    engine.send(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), peer);
  }
  // The end of a turn can itself put bytes into peer: a CR held back from an earlier write goes
  // out here once its wait is over.
  void turns_end(int n) {
    for (int i = 0; i < n; ++i) engine.end_of_turn(peer);
  }
};

// The far end's yes to both BINARY offers that start() makes. It must stay above kTranscripts,
// whose entries are built from it while the program's globals are initialized in order.
const std::string kBinaryAgreed = B(IAC DO O_BINARY IAC WILL O_BINARY);

TEST(TelnetEngine, AnsweringSideNegotiatesFirst) {
  Wire w(TelnetRole::answering);
  w.engine.start(w.peer);
  EXPECT_EQ(w.peer, B(IAC WILL O_ECHO IAC WILL O_SGA IAC WILL O_BINARY IAC DO O_BINARY));
}

TEST(TelnetEngine, CallingSideAsksForBinaryAndSga) {
  Wire w(TelnetRole::calling);
  w.engine.start(w.peer);
  EXPECT_EQ(w.peer, B(IAC WILL O_BINARY IAC DO O_BINARY IAC DO O_SGA));
}

struct Case {
  const char* name;
  TelnetRole role;
  std::vector<std::string> chunks;  // what the far end sends, read by read
  std::string host;                 // what reaches the host
  std::string peer;                 // our answers (after the opening)
};

class TelnetTranscripts : public ::testing::TestWithParam<Case> {};

TEST_P(TelnetTranscripts, GiveTheseBytes) {
  const Case& c = GetParam();
  Wire w(c.role);
  w.engine.start(w.peer);
  // The opening is dropped from the buffer, but the engine still remembers its offers. That is why
  // a DO or WILL that agrees to one of them counts as a reply and is expected to get no answer.
  w.peer.clear();
  for (const std::string& chunk : c.chunks) w.in(chunk);
  EXPECT_EQ(w.host, c.host);
  EXPECT_EQ(w.peer, c.peer);
  EXPECT_FALSE(w.engine.dropped());
}

const TelnetRole kAns = TelnetRole::answering;
const TelnetRole kCall = TelnetRole::calling;

// Each entry gives the reads, the host's bytes and our answers. In the last one "a\r\n" arrives
// under BINARY and keeps its LF; WONT BINARY is answered with DONT, and "b\r\n" later in the same
// read is folded to "b\r". In the refused echo entry the first DONT changes the state and gets a
// WONT, while the second changes nothing and gets silence, which keeps two ends from answering
// each other for ever.
const Case kTranscripts[] = {
    {"agreement_needs_no_answer", kAns,
     {B(IAC DO O_ECHO IAC DO O_SGA IAC DO O_BINARY IAC WILL O_BINARY)}, "", ""},
    {"repeated_agreement_is_not_answered", kAns,
     {B(IAC DO O_ECHO IAC DO O_SGA IAC DO O_BINARY IAC WILL O_BINARY),
      B(IAC DO O_ECHO IAC DO O_SGA IAC DO O_BINARY IAC WILL O_BINARY)}, "", ""},
    {"unsupported_options_are_declined", kAns,
     {B(IAC WILL O_NAWS IAC DO O_TTYPE)}, "", B(IAC DONT O_NAWS IAC WONT O_TTYPE)},
    {"we_do_not_let_the_caller_echo", kAns, {B(IAC WILL O_ECHO)}, "", B(IAC DONT O_ECHO)},
    {"refused_echo_is_acknowledged_once", kAns,
     {B(IAC DO O_ECHO), B(IAC DONT O_ECHO), B(IAC DONT O_ECHO)}, "", B(IAC WONT O_ECHO)},
    {"refusal_of_our_offer_needs_no_answer", kAns, {B(IAC DONT O_ECHO IAC DONT O_SGA)}, "", ""},
    {"calling_accepts_echo_refuses_to_echo", kCall,
     {B(IAC WILL O_ECHO IAC DO O_ECHO IAC WILL O_SGA)}, "", B(IAC DO O_ECHO IAC WONT O_ECHO)},
    {"doubled_iac_is_one_byte", kAns, {B("ab" IAC IAC "c")}, B("ab\xff" "c"), ""},
    {"iac_split_across_reads", kAns, {B("ab" IAC), B(IAC "c")}, B("ab\xff" "c"), ""},
    {"negotiation_split_across_reads", kAns, {B(IAC), B(DO), B(O_ECHO "x")}, "x", ""},
    {"commands_are_removed", kAns, {B("a" IAC NOP "b" IAC AYT "c")}, "abc", ""},
    {"truncated_command_at_the_end", kAns, {B("ab" IAC)}, "ab", ""},
    {"enter_as_cr_lf_and_cr_nul", kAns, {B("x\r\ny\r\0z")}, "x\ry\rz", ""},
    {"enter_folded_across_reads", kAns, {B("x\r"), B("\n"), B("y\r"), B("\0" "z")}, "x\ry\rz", ""},
    {"bare_cr_stays", kAns, {B("x\ry")}, "x\ry", ""},
    {"line_feed_alone_passes", kAns, {B("a\nb")}, "a\nb", ""},
    {"binary_passes_cr_lf_and_nul", kAns, {kBinaryAgreed + B("\r\n\r\0")}, B("\r\n\r\0"), ""},
    {"long_subnegotiation_is_absorbed", kAns,
     {B(IAC SB O_TTYPE) + std::string(5000, 'x') + B(IAC SE "ok")}, "ok", ""},
    {"escaped_iac_past_the_limit", kAns,
     {B(IAC SB O_TTYPE) + std::string(300 * 2, '\xff') + B(IAC SE "ok")}, "ok", ""},
    {"subnegotiation_split_everywhere", kAns,
     {B(IAC), B(SB), B(O_NAWS), std::string(400, 'y'), B(IAC), B(SE), B("ok")}, "ok", ""},
    {"subnegotiation_broken_by_a_command", kAns, {B(IAC SB O_NAWS "12" IAC NOP "d")}, "d", ""},
    // Binary data runs past the parser up to each IAC; what follows an IAC is parsed as ever.
    {"binary_commands_and_negotiation_among_data", kAns,
     {kBinaryAgreed + B("a" IAC NOP "b" IAC WILL O_NAWS "c" IAC IAC "d")}, B("abc\xff" "d"), B(IAC DONT O_NAWS)},
    {"binary_subnegotiation_split_across_reads", kAns,
     {kBinaryAgreed + B("x" IAC SB O_NAWS "1" IAC), B(IAC "2" IAC SE "y")}, "xy", ""},
    {"binary_iac_split_across_reads", kAns, {kBinaryAgreed + B("ab" IAC), B(IAC "c\r\n")}, B("ab\xff" "c\r\n"), ""},
    {"binary_ends_within_a_read", kAns,
     {kBinaryAgreed + B("a\r\n" IAC WONT O_BINARY "b\r\nc")}, B("a\r\nb\rc"), B(IAC DONT O_BINARY)},
};

// The entry's name becomes part of the test's name, so it must be unique in its table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, TelnetTranscripts, ::testing::ValuesIn(kTranscripts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TelnetEngine, EndlessSubnegotiationCostsNoMemory) {
  Wire w(TelnetRole::answering);
  w.in(B(IAC SB O_TTYPE));
  std::string chunk(4096, 'q');
  for (int i = 0; i < 2000; ++i) w.in(chunk);  // 8 MB of one subnegotiation
  // After 8,192,000 absorbed bytes the parser must still be waiting for IAC SE, and the text
  // behind it must reach the host.
  w.in(B(IAC SE "ok"));
  EXPECT_EQ(w.host, "ok");
  EXPECT_FALSE(w.engine.dropped());
}

TEST(TelnetEngine, CompressionDropsTheLine) {
  Wire w(TelnetRole::answering);
  w.in(B("a" IAC SB O_COMPRESS2 IAC SE "zzz"));
  EXPECT_TRUE(w.engine.dropped());
  // Once dropped, the engine ignores input: neither the "zzz" of the same read nor this later read
  // is added to the "a" that came before.
  w.in("more");
  EXPECT_EQ(w.host, "a");
}

std::string every_byte() {
  std::string s;
  // The counter is an int because a byte-sized one would wrap to 0 and never reach 256.
  for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
  return s;
}

std::string doubled_iac(const std::string& s) {
  std::string r;
  for (char c : s) {
    r.push_back(c);
    if (c == '\xff') r.push_back(c);
  }
  return r;
}

TEST(TelnetEngine, EveryByteValueCrossesBinaryBothWays) {
  Wire w(TelnetRole::answering);
  w.in(kBinaryAgreed);
  // The two directions are agreed separately, and the comparisons below need both. Without BINARY
  // the CR in the pattern, followed by 0x0e, would be sent with a NUL after it.
  ASSERT_TRUE(w.engine.peer_binary());
  ASSERT_TRUE(w.engine.local_binary());
  w.peer.clear();
  // Received in awkward pieces.
  std::string wire = doubled_iac(every_byte());
  // The 257 bytes arrive as 36 reads of seven and a last one of five, which substr cuts short by
  // itself.
  for (std::size_t i = 0; i < wire.size(); i += 7) w.in(wire.substr(i, 7));
  EXPECT_EQ(w.host, every_byte());
  w.out(every_byte());
  EXPECT_EQ(w.peer, wire);
}

// Binary data mixed with doubled IACs (alone and in runs), commands and short
// subnegotiations, read in pieces of every size: the host gets the data with
// each doubled IAC as one byte, whatever falls at the edge of a read.
TEST(TelnetEngine, BinaryDataAmongCommandsWhateverTheReads) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 rnd(14);
  std::string wire = kBinaryAgreed, data;
  for (int piece = 0; piece < 4000; ++piece) {
    switch (rnd() % 6) {
      case 0:
      case 1: {
        std::string run(rnd() % 40, 'x');
        // The remainder is 0 to 254, so 0xff cannot turn up here and be taken for a command. CR,
        // LF and NUL can, and BINARY must leave them alone.
        for (char& c : run) c = static_cast<char>(rnd() % 255);  // no IAC
        wire += run;
        data += run;
        break;
      }
      case 2:
      case 3: {
        // One to four pairs in a row must be matched from the left: three pairs are six 0xff bytes
        // on the wire and three in the data.
        const std::size_t count = 1 + rnd() % 4;
        for (std::size_t i = 0; i < count; ++i) wire += B(IAC IAC);
        data += std::string(count, '\xff');
        break;
      }
      case 4:
        // Nothing is added to data, and peer is expected to stay empty, so AYT must get no reply
        // either.
        wire += rnd() % 2 ? B(IAC NOP) : B(IAC AYT);
        break;
      default:
        // The payload holds a NUL and a doubled IAC; only the IAC SE at the end may close it, and
        // none of it belongs in data.
        wire += B(IAC SB O_TTYPE "\x00" "vt" IAC IAC "x" IAC SE);
        break;
    }
  }
  for (std::size_t largest : {1, 2, 3, 7, 64, 1029, 100000}) {
    Wire w(TelnetRole::answering);
    w.engine.start(w.peer);
    w.peer.clear();
    for (std::size_t i = 0; i < wire.size();) {
      // A read is 1 to largest bytes, clipped to what is left. With largest at 1 each byte is a
      // read of its own, so every IAC is parted from the byte after it.
      const std::size_t n = std::min<std::size_t>(wire.size() - i, 1 + rnd() % largest);
      w.in(wire.substr(i, n));
      i += n;
    }
    EXPECT_EQ(w.host, data) << "reads of up to " << largest;
    EXPECT_EQ(w.peer, "") << "reads of up to " << largest;
    EXPECT_FALSE(w.engine.dropped());
  }
}

struct SendCase {
  const char* name;
  bool binary;
  std::string host;
  std::string wire;
};

class TelnetSend : public ::testing::TestWithParam<SendCase> {};

TEST_P(TelnetSend, EscapesWhatTheHostSends) {
  const SendCase& c = GetParam();
  Wire w(TelnetRole::answering);
  if (c.binary) w.in(kBinaryAgreed);
  // start() was not called here, so anything the engine said about the agreement is removed before
  // the sent bytes are compared.
  w.peer.clear();
  w.out(c.host);
  // A CR at the very end needs both turns: the first leaves it held, the second sends it as CR
  // NUL. Under BINARY nothing is held and this adds nothing.
  w.turns_end(2);
  EXPECT_EQ(w.peer, c.wire);
}

const SendCase kSends[] = {
    {"ascii_cr_lf_unchanged", false, "a\r\nb", "a\r\nb"},
    {"ascii_bare_cr_gets_nul", false, "a\rb", B("a\r\0b")},
    {"ascii_cr_at_the_end", false, "a\r", B("a\r\0")},
    {"ascii_iac_doubled", false, B("\xff"), B(IAC IAC)},
    {"binary_cr_unchanged", true, "a\rb\r", "a\rb\r"},
    {"binary_iac_doubled", true, B("x\xffy"), B("x" IAC IAC "y")},
    {"binary_iac_runs_and_edges", true, B("\xff\xff" "a\xff"), B(IAC IAC IAC IAC "a" IAC IAC)},
    {"ascii_iac_before_a_cr", false, B("\xff\r" "b\xff\r\n"), B(IAC IAC "\r\0" "b" IAC IAC "\r\n")},
};

INSTANTIATE_TEST_SUITE_P(Table, TelnetSend, ::testing::ValuesIn(kSends),
                         [](const auto& info) { return std::string(info.param.name); });

// Before BINARY a line end is CR LF and a lone CR is CR NUL, however the host's
// writes split the text: each of the five gaps of "A\r\nB\rC" is no split, a
// split within the turn, or a split with the end of a turn between the writes.
TEST(TelnetSend, NetworkLineEndsWhateverTheSplit) {
  const std::string text = "A\r\nB\rC";
  const std::string wire = B("A\r\nB\r\0C");
  int splits = 1;
  // Three choices at each of five gaps make 243 ways to split the text.
  for (std::size_t gap = 1; gap < text.size(); ++gap) splits *= 3;
  for (int code = 0; code < splits; ++code) {
    Wire w(TelnetRole::answering);
    std::string shown;  // the split, for the message: '|' a write, '/' a turn's end
    std::string piece;
    // The code is read as base-3 digits, the first gap lowest. Code 7 is 1, 2, 0, 0, 0: write "A",
    // write "\r", end the turn, then write the rest, shown as "A|r/nBrC".
    int rest = code;
    for (std::size_t i = 0; i < text.size(); ++i) {
      piece.push_back(text[i]);
      shown.push_back(text[i] == '\r' ? 'r' : text[i] == '\n' ? 'n' : text[i]);
      // The last character has no gap behind it; the fixed 1 makes the remaining piece go out.
      int gap = i + 1 < text.size() ? rest % 3 : 1;
      rest /= 3;
      if (gap == 0) continue;
      w.out(piece);
      piece.clear();
      if (gap == 2) {
        // Just one turn ends here, so a CR written before it is still held and can join an LF that
        // opens the next write. A second would already send it as CR NUL.
        w.turns_end(1);
        shown.push_back('/');
      } else if (i + 1 < text.size()) {
        shown.push_back('|');
      }
    }
    w.turns_end(2);
    EXPECT_EQ(w.peer, wire) << shown;
  }
}

// A CR at the end of what the host wrote waits one pump turn for an LF, no more.
TEST(TelnetSend, AHeldCrGoesAsCrNulWhenTheNextTurnBringsNoLineFeed) {
  Wire w(TelnetRole::answering);
  w.out("A\r");
  EXPECT_EQ(w.peer, "A");
  EXPECT_TRUE(w.engine.holds_cr());
  w.turns_end(1);
  EXPECT_EQ(w.peer, "A");
  w.turns_end(1);
  EXPECT_EQ(w.peer, B("A\r\0"));
  EXPECT_FALSE(w.engine.holds_cr());
  // The earlier CR has gone out as CR NUL, so this LF no longer belongs to it and passes alone.
  // The new CR is held until flush() sends it with its NUL, without waiting for a turn.
  w.out("\nB\r");
  w.engine.flush(w.peer);  // the call ends: nothing is left held
  EXPECT_EQ(w.peer, B("A\r\0\nB\r\0"));
  EXPECT_FALSE(w.engine.holds_cr());
}

}  // namespace
