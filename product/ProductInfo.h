// Fixed texts about the product itself, shared by the windows, the HTML export and the version
// check. Plain C strings so that window-free code can use them without Qt.
#pragma once

#include <array>
#include <cstddef>

namespace ProductInfo {

inline constexpr char ProductName[] = "Lumetra";
inline constexpr char ProductVersion[] = "1.0";

namespace detail {
// a + " " + b, joined when the program is compiled.
template <std::size_t A, std::size_t B>
consteval std::array<char, A + B> joinWithBlank(const char (&a)[A], const char (&b)[B])
{
    std::array<char, A + B> joined{};
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < A; ++i)
        joined[n++] = a[i];
    joined[n++] = ' ';
    for (std::size_t i = 0; i + 1 < B; ++i)
        joined[n++] = b[i];
    return joined;
}
inline constexpr auto productTitle = joinWithBlank(ProductName, ProductVersion);
} // namespace detail

// The name and the version as captions and pages show them: "Lumetra 1.0".
inline constexpr const char *ProductTitle = detail::productTitle.data();

// The version the update check compares against; ProductVersion in numbers.
inline constexpr int VersionMajor = 1;
inline constexpr int VersionMinor = 0;

// The product's web page (About dialog, footer of every exported page).
inline constexpr char ProductPageUrl[] = "https://lumetra.example.org/";
// The maker's site and the text of its link (exported pages, the About dialog's author line).
inline constexpr char MakerSiteUrl[] = "https://lumetra.example.org/team/";
inline constexpr char MakerSiteText[] = "The Lumetra team";
inline constexpr char ForumUrl[] = "https://lumetra.example.org/forum/";

// The host that serves the update file over plain HTTP, port 80, and the file's path there.
inline constexpr char UpdateServer[] = "updates.lumetra.example.org";
inline constexpr char UpdateFilePath[] = "/aggiornamenti/lumetra.txt";
// Names another update host ("host" or "host:port"), for mirrors and tests.
inline constexpr char UpdateServerVariable[] = "LUMETRA_UPDATE_SERVER";

} // namespace ProductInfo
