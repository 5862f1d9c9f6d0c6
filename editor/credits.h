#pragma once
// The people the window and the About box thank, written once: the about
// corner's two credit lines and the About box are made from these names.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tln::credits {

inline constexpr char Author[] = "Rowan Ashdale";
inline constexpr char Contact[] = "rowan.ashdale@example.org";
// The two who gave the list of offsets: the first made it, the second let
// the author use it.
inline constexpr char OffsetListMaker[] = "Mira Quell";
inline constexpr char OffsetListSharer[] = "Tobin Farrow";

namespace detail {
// The texts joined end to end, as one null-terminated array of char.
template <std::size_t... N> constexpr auto join(const char (&...parts)[N])
{
    std::array<char, (N + ...) - sizeof...(N) + 1> out{};
    std::size_t at = 0;
    ((at = std::copy_n(parts, N - 1, out.begin() + at) - out.begin()), ...);
    return out;
}
} // namespace detail

// A joined text without its terminating zero. Readers take its length from
// here rather than searching for the zero, which newer compilers cannot
// always see inside the array and warn about.
template <std::size_t N> constexpr std::string_view text(const std::array<char, N> &joined)
{
    return {joined.data(), N - 1};
}

// The about corner's two credit lines, which the About box begins with. Each
// wraps onto two text lines of its label.
inline constexpr auto AuthorCredit = detail::join("Made By ", Author);
inline constexpr auto OffsetsCredit
    = detail::join("Offset list provided by ", OffsetListMaker, " and ", OffsetListSharer);
inline constexpr auto Thanks = detail::join("Thanks to ", OffsetListMaker,
    " for making the offset list and to ", OffsetListSharer, " for letting me use it.");

} // namespace tln::credits
