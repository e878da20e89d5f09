// The name rules of the residue scan: which registry keys carry a program's name, which
// publishers are too broad to search under, and which folders are never walked. Pure
// functions on UTF-8 text; the only outside input is the "windir" variable. Lengths are
// UTF-8 byte lengths, so one Chinese character weighs as much as three ASCII letters.
#pragma once
#include <string>
#include <string_view>

// Lower-cased words of a program name: a-z, 0-9 and every code point from U+4E00 up are
// kept (bytes that are not valid UTF-8 read as U+FFFD, which is kept too); everything
// else separates words. Words are joined by single spaces.
//   "Foo-Bar 2.0 (x64)" -> "foo bar 2 0 x64",  "Café" -> "caf",  "--" -> ""
std::string normName(std::string_view name);

// Whether a registry key name (candidate) belongs to the program called name. Not
// symmetric: a normalised candidate of at least 4 bytes matches when either name contains
// the other; otherwise a shared word of at least 5 bytes is needed.
bool namesMatch(std::string_view candidate, std::string_view name);

// "System", "Windows", "Microsoft" or "Microsoft Corporation", in any case and with any
// surrounding white space.
bool isGenericPublisher(std::string_view publisher);

// C:\Users, C:\Windows, C:\Program Files, C:\Program Files (x86) themselves (not their
// subfolders), and the "windir" folder with everything below it.
bool isGenericDir(std::string_view path);

// A program path that belongs to Windows itself: under the "windir" prefix, or a system
// tool that uninstall commands call (cmd, mshta, msiexec, regsvr32, rundll32, powershell).
bool isSystemUninstaller(std::string_view path);
