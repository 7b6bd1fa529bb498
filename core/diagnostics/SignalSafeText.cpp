/*
 * Bytes gather in a fixed 2048-byte buffer, which write(2) empties when it is full, on Flush and
 * in the destructor. Numbers are formatted in stack arrays, so nothing allocates. The static
 * FormatDec and CopyText serve callers that fill fixed buffers of their own.
 */
#include "core/diagnostics/SignalSafeText.h"

#include <cerrno>
#include <unistd.h>

SignalSafeText& SignalSafeText::Text(const char* text) {
    size_t n = 0;
    while (text[n] != '\0')
        ++n;
    return Bytes(text, n);
}

SignalSafeText& SignalSafeText::Bytes(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The buffer is emptied before a byte is stored, so a count larger than the buffer goes
        // out in several writes.
        if (used == sizeof buffer)
            Flush();
        buffer[used++] = bytes[i];
    }
    return *this;
}

SignalSafeText& SignalSafeText::Char(char c) {
    return Bytes(&c, 1);
}

size_t SignalSafeText::FormatDec(int64_t number, char* out) {
    char digits[24];
    size_t n = 0;
    // In unsigned arithmetic, so that the most negative number has a magnitude.
    uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    // Digits come out least significant first and are reversed into out: -405 gives "504", then
    // "-405", length 4.
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t length = 0;
    if (number < 0)
        out[length++] = '-';
    while (n > 0)
        out[length++] = digits[--n];
    out[length] = '\0';
    return length;
}

void SignalSafeText::CopyText(char* to, size_t size, const char* from) {
    size_t n = 0;
    // At most size-1 bytes are copied, so the ending null fits: size 4 and "abcdef" leave "abc".
    for (; from && from[n] != '\0' && n + 1 < size; ++n)
        to[n] = from[n];
    to[n] = '\0';
}

SignalSafeText& SignalSafeText::Dec(int64_t number) {
    char text[24];
    return Bytes(text, FormatDec(number, text));
}

SignalSafeText& SignalSafeText::Hex(uint64_t number) {
    static const char kDigits[] = "0123456789abcdef";
    char digits[16];
    size_t n = 0;
    // A do-while loop, so zero still gives one digit, "0x0".
    do {
        digits[n++] = kDigits[number & 0xF];
        number >>= 4;
    } while (number != 0);
    Bytes("0x", 2);
    while (n > 0)
        Char(digits[--n]);
    return *this;
}

void SignalSafeText::Flush() {
    size_t done = 0;
    while (done < used) {
        ssize_t n = write(fd, buffer + done, used - done);
        // Interrupted writes are retried. On any other failure the rest is dropped, and used is
        // still reset so that later text can go out.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;  // a full disc keeps what was written
        done += static_cast<size_t>(n);
    }
    used = 0;
}
