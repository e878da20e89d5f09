// Lexical Windows path functions: they look at the text only and never touch the disk.
// Both '\' and '/' are accepted as separators; results use '\'. A path may start with a
// volume: a drive "C:" (followed by '\' when rooted, "C:x" is drive-relative) or a UNC
// prefix "\\server\share", which is always rooted and never climbed above.
#pragma once
#include <string>
#include <string_view>

// The shortest equivalent path: '/' becomes '\', runs of separators collapse into one,
// "." elements are dropped, ".." removes the element before it (and is dropped at a root,
// kept at the front of a relative path), and no separator trails except a bare root
// ("\", "C:\"). An empty path becomes ".". A relative path whose first element reads as a
// drive keeps a leading ".\" ("x\..\C:\y" -> ".\C:\y"), so cleaning never turns it into a
// path on a drive and cleaning a clean path changes nothing.
//   "C:/Program Files//Vendor/./bin/../" -> "C:\Program Files\Vendor"
//   "\\server\share\..\x"                -> "\\server\share\x"
std::string cleanPath(std::string_view path);

// The cleaned path without its last element. A bare name has "." as its parent, a file in
// a drive root has that root ("C:\"), and a root is its own parent, so climbing always
// ends.
std::string parentPath(std::string_view path);

// The last element of the path as written (not cleaned), trailing separators ignored:
// "C:\Tools\x.exe" -> "x.exe". An empty path gives ".", a bare root gives "\".
std::string lastElement(std::string_view path);

// Joins a folder and a relative name with one separator and cleans the result. A bare
// drive "C:" joins without a separator (drive-relative, as Windows reads it). An empty
// part is ignored.
std::string joinPath(std::string_view dir, std::string_view name);

// A drive letter followed by ':' and a separator, or a UNC path ("\\server...").
// "C:x", "\x" and "x" are relative: they depend on a current drive or folder.
bool isAbsolutePath(std::string_view path);

// Whether Win32 path parsing keeps this name as written. It drops the dots and spaces
// that end a name ("a." and "b " reach the files "a" and "b"), so a path through such a
// name reaches another file or none; only a "\\?\" path, which few calls take, reaches it.
// "." and ".." are not names and count as kept.
bool keepsWin32Name(std::string_view name);

// Whether Win32 keeps every name of the path after its volume as written (keepsWin32Name).
bool keepsWin32Names(std::string_view path);

// Whether the cleaned, lower-cased path begins with the lower-cased value of the "windir"
// variable (false when it is not set). A plain text prefix: "C:\WindowsApps" counts when
// windir is "C:\Windows".
bool hasWindirPrefix(std::string_view path);
