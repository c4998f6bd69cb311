#pragma once
// The result codes the virtual modem gives the host, verbose and numeric, and
// the CONNECT speeds with their numeric codes.

#include <cstdint>
#include <string>

enum class AtResult : std::uint8_t {
  none,  // nothing to report (a code the result level hides)
  ok,
  connect,
  ring,
  no_carrier,
  error,
  no_dialtone,
  busy,
  no_answer,
  ringing,
};

struct AtResultRow {
  AtResult result;
  const char* text;       // verbose form
  std::uint8_t code;      // numeric form
  std::uint8_t min_level; // lowest X level that reports it as itself
  AtResult below;         // what lower X levels report instead
};

// The row of a result; none has no row (nullptr).
const AtResultRow* at_result_row(AtResult result);

// What result level x (ATXn) makes of a result.
AtResult at_result_for_level(AtResult result, int level);

// The numeric code of "CONNECT <speed>"; 1 (plain CONNECT) for a speed with
// no code of its own.
int at_connect_code(std::int32_t speed);

struct AtFormat {
  bool verbose = true;
  int level = 4;
  char cr = '\r';
  char lf = '\n';
};

// Appends a result as the host sees it: verbose "CR LF text CR LF", numeric
// "code CR". A CONNECT at level 0 carries no speed. Appends nothing for none.
void at_format_result(const AtFormat& f, AtResult result, std::int32_t speed, std::string& out);

// Appends an information line (ATI, ATSn?), framed like a verbose result or
// ended by CR LF in numeric mode.
void at_format_text(const AtFormat& f, const std::string& text, std::string& out);
