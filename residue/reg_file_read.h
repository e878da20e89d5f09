// Reads a registry backup back into keys and values, the way regedit imports it: the
// inverse of regFileText and regFileBytes, so that a test can check that a backup gives
// back exactly what was saved. Only what a backup holds is understood: keys to create and
// the values in them; deletions ("[-KEY]", "name"=-) are refused as errors.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "residue/reg_file.h"

struct RegFileRead {
    std::vector<RegFileKey> keys;  // in file order, each with its values in file order
    std::string error;             // empty when the whole file was read
    bool ok() const { return error.empty(); }
};

// The text as regFileText writes it: the header line, then bracketed key paths, each
// followed by its value lines ("name"=..., @=... for the default value). Lines may end in
// CRLF, LF or CR; blank lines and lines starting with ';' are skipped. Values:
//   "text"          REG_SZ: the text in UTF-16LE and a terminating NUL (\\ and \" escaped)
//   dword:1234abcd  REG_DWORD: 1 to 8 hex digits, stored little-endian
//   hex:01,02       REG_BINARY
//   hex(7):61,00    the type in hex, then the bytes
// A hex list may go on over further lines: a line ending in a backslash continues on the
// next, whose leading blanks are skipped.
RegFileRead readRegFileText(std::string_view text);

// The file's bytes: the UTF-16LE byte-order mark, then the text in UTF-16LE. Text that is
// not valid UTF-16, or that holds a NUL character, is an error.
RegFileRead readRegFileBytes(const std::vector<std::uint8_t>& bytes);
