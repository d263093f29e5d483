// The update file: where it is fetched from and what its body says. The body is the latest
// version's major number, ".", its minor number, "|" and the address to download it from, for
// example "1.1|https://lumetra.example.org/download/".
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace UpdateFile {

struct Latest {
    int major = 0;
    int minor = 0;
    QString address; // as written, line ends included
};

// Converts a whole text to a signed 32-bit integer: leading spaces are skipped, then come either
// decimal digits with an optional "+" or "-", or hexadecimal digits after "$", "x" or "0x".
// Anything else (a trailing blank included), an empty text or a decimal value outside the 32-bit
// range throws std::runtime_error "'<text>' is not a valid integer value". Up to eight
// hexadecimal digits are the number's 32 bits as they stand, so "$FFFFFFFF" is -1.
int ToInteger(const QString &text);

// Splits a body into its three parts and converts the numbers. The major part is converted
// before the minor part is looked for, so a failure names the first bad part. Throws as ToInteger.
Latest Parse(const QString &body);

// True when latest is a later version than major.minor; an older one is no update.
bool IsNewer(const Latest &latest, int major, int minor);

// The address to hand to the desktop: the text without surrounding blanks and line ends, when
// that is an absolute http:// or https:// address; nothing otherwise. The file comes over
// plain HTTP, so anything else it names (a local program, a file: URL) is never opened.
std::optional<QString> DownloadAddress(const QString &address);

// The update file's address on UpdateServer, or on the "host" or "host:port" named by the
// LUMETRA_UPDATE_SERVER environment variable. An override that is more than a host and a port
// gives an invalid QUrl, which the check treats as an unreachable server.
QUrl Url();

} // namespace UpdateFile
