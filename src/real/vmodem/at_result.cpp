/*
 * Turns a result into the bytes the host reads. The X level first decides what a result becomes,
 * then the table row of what is left gives its text or number. A result the level hides becomes
 * none, which has no row, so the output stays untouched. Nothing here keeps state, and text is
 * appended, so what the output already holds stays.
 */
#include "real/vmodem/at_result.h"

#include <array>

namespace {

// The basic codes are the Hayes ones; the extended ones follow the usual
// extended set of the time.
constexpr std::array<AtResultRow, 9> kResults{{
    {AtResult::ok, "OK", 0, 0, AtResult::ok},
    {AtResult::connect, "CONNECT", 1, 0, AtResult::connect},
    {AtResult::ring, "RING", 2, 0, AtResult::ring},
    {AtResult::no_carrier, "NO CARRIER", 3, 0, AtResult::no_carrier},
    {AtResult::error, "ERROR", 4, 0, AtResult::error},
    {AtResult::no_dialtone, "NO DIALTONE", 6, 2, AtResult::no_carrier},
    {AtResult::busy, "BUSY", 7, 3, AtResult::no_carrier},
    {AtResult::no_answer, "NO ANSWER", 8, 3, AtResult::no_carrier},
    {AtResult::ringing, "RINGING", 11, 3, AtResult::none},
}};

struct SpeedCode {
  std::int32_t speed;
  std::uint8_t code;
};

constexpr std::array<SpeedCode, 19> kConnectCodes{{
    {1200, 5},     {2400, 10},    {4800, 18},    {7200, 20},    {9600, 13},
    {12000, 21},   {14400, 25},   {16800, 43},   {19200, 85},   {21600, 91},
    {24000, 99},   {26400, 103},  {28800, 107},  {31200, 151},  {33600, 155},
    {38400, 156},  {57600, 157},  {115200, 158}, {230400, 159},
}};

}  // namespace

const AtResultRow* at_result_row(AtResult result) {
  for (const AtResultRow& row : kResults)
    if (row.result == result) return &row;
  return nullptr;
}

AtResult at_result_for_level(AtResult result, int level) {
  const AtResultRow* row = at_result_row(result);
  // none comes in here too, since it has no row, and goes out unchanged.
  if (!row) return AtResult::none;
  // The replacement is returned without a second check against the level, so it must be reportable
  // at every level. At level 2, busy (lowest level 3) becomes no_carrier, ringing becomes none and
  // no_dialtone stays itself.
  return level >= row->min_level ? result : row->below;
}

int at_connect_code(std::int32_t speed) {
  for (const SpeedCode& c : kConnectCodes)
    if (c.speed == speed) return c.code;
  return 1;
}

void at_format_result(const AtFormat& f, AtResult result, std::int32_t speed, std::string& out) {
  // The level comes before the row and the speed test, so that both see the result that is really
  // reported.
  result = at_result_for_level(result, f.level);
  const AtResultRow* row = at_result_row(result);
  if (!row) return;
  bool with_speed = result == AtResult::connect && f.level >= 1 && speed > 0;
  if (f.verbose) {
    out += f.cr;
    out += f.lf;
    out += row->text;
    if (with_speed) {
      out += ' ';
      out += std::to_string(speed);
    }
    out += f.cr;
    out += f.lf;
  } else {
    // A connect at 14400 gives "25" and CR from level 1 up, and "1" and CR at level 0.
    out += std::to_string(with_speed ? at_connect_code(speed) : row->code);
    out += f.cr;
  }
}

void at_format_text(const AtFormat& f, const std::string& text, std::string& out) {
  if (f.verbose) {
    out += f.cr;
    out += f.lf;
  }
  out += text;
  out += f.cr;
  out += f.lf;
}
