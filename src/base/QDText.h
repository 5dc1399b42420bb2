// Texts in fixed fields: every copy into a field keeps at most its size
// less one character and a NUL, with zeros behind it, and never reads its
// source past the source's own field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace qds {

// From a host's or a peer's text, which may lack its NUL; null gives the
// empty text.
template <std::size_t N>
void CopyText(char (&out)[N], const char* text) {
    const std::size_t n = text != nullptr ? strnlen(text, N - 1) : 0;
    if (n > 0) std::memcpy(out, text, n);
    std::memset(out + n, 0, N - n);
}

// From another field, cut to the narrower of the two.
template <std::size_t N, std::size_t M>
void CopyField(char (&out)[N], const char (&in)[M]) {
    const std::size_t n = strnlen(in, std::min(N - 1, M));
    if (n > 0) std::memcpy(out, in, n);
    std::memset(out + n, 0, N - n);
}

} // namespace qds
