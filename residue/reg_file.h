// The text of a registry backup: the format regedit imports ("Windows Registry Editor
// Version 5.00", UTF-16LE with a byte-order mark, CRLF line ends). Every value is written
// so that importing the file gives back the same type and the same bytes. Plain text
// work, so that the exact form can be tested anywhere.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One value as the registry holds it. The empty name is the key's default value.
struct RegFileValue {
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

// One key of the file: its full path as written between the brackets
// ("HKEY_CURRENT_USER\Software\Vendor") and its values in the order to write them.
struct RegFileKey {
    std::string path;
    std::vector<RegFileValue> values;
};

// "HKEY_CURRENT_USER" or "HKEY_LOCAL_MACHINE"; empty for any other root.
std::string regRootName(std::uintptr_t root);

// Whether a key or value name can be written into the file and read back unchanged: no
// line break and no NUL character (the format has no escape for either).
bool regNameWritable(std::string_view name);

// REG_SZ data that can be written in quotes: whole UTF-16 units, valid UTF-16, exactly one
// NUL, at the end, and no line break. Anything else is written as hex(1) bytes.
bool isPlainRegString(const std::vector<std::uint8_t>& data);

// One value as its lines in the file, without the final CRLF; long hex data is wrapped
// the way regedit wraps it (a backslash, CRLF and two spaces).
//   "Size"=dword:0000002a    @="text"    "Path"=hex(2):25,00,00,00
std::string regValueText(const RegFileValue& value);

// The whole file as UTF-8 text with CRLF line ends: the header line, a blank line, then
// each key as its bracketed path, its values and a blank line.
std::string regFileText(const std::vector<RegFileKey>& keys);

// The bytes of the file: the UTF-16LE byte-order mark followed by the text in UTF-16LE.
std::vector<std::uint8_t> regFileBytes(std::string_view text);

// A key path below HKEY_LOCAL_MACHINE as the 32-bit view sees it, written as the real
// path it has in the 64-bit view: SOFTWARE\X lives at SOFTWARE\WOW6432Node\X. A path
// that already names WOW6432Node, or lies outside SOFTWARE, is not redirected.
std::string wow64RealPath(std::string_view path);

// The system's own name of an open key ("\REGISTRY\MACHINE\Software\Vendor") as a path
// below HKEY_LOCAL_MACHINE ("Software\Vendor"); nullopt for keys of any other hive.
std::optional<std::string> machinePathFromKernelName(std::string_view kernelName);

// The backup file's name: date, time and program ("2024-05-01 13.45.07 Foo Bar.reg"),
// with " (n)" before the extension for attempt n above 1. Characters a file name cannot
// hold become '_', the program name is cut to 60 code points, and an empty or unusable
// name becomes "Quillmore".
std::string backupFileName(int year, int month, int day, int hour, int minute, int second,
                           std::string_view program, int attempt);
