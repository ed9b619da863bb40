// The console: the program's lines on standard error, outside text shown
// safely in them, and the guard of the standard streams; in the leaf library
// that every module uses, so it depends on none of them (the clock beside
// it is clock.h, the banner's texts banner.h). A console write that fails (a
// reader gone, a full disk) loses its text and nothing else. Nor does a
// reader that stops reading hold the program: a write that standard error
// does not take within 100 ms (a pipe nobody reads, a terminal held by
// Ctrl+S) is dropped with the rest of its line, as is every one after it at
// once until standard error takes writes again; the first write it takes
// then comes after one line, "tavroline: N console lines were dropped:
// standard error was not being read". Standard error is never made
// non-blocking: that flag would reach the caller's shell and terminal, which
// share its open file.
#pragma once

#include <cstddef>
#include <cstdint>

// printf-style message to stderr, formatted into a 512-byte buffer. Nothing
// is added to a message that fits; one longer than 511 bytes is cut and ends
// in "\xe2\x80\xa6" (an ellipsis), and in a newline when its format does, so a
// line stays a line. Main thread only. Never pass outside text as the
// format: use ConsoleWrite, or ShowValue inside a line.
void ConsoleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// For a thread about to end the process with a last line of its own (the
// stop's bounds, a second stop signal): waits for a line being written to
// end (its pieces' waits, 100 ms each at most), and from then on every
// console line, from any thread, is dropped, so that the line saying how the
// program ends is its last. Any thread; not a signal handler.
void ConsoleEnd();

// How much of an outside value a console line shows, in bytes of the value,
// and the room ShowValue needs for that: four bytes for each shown byte, an
// ellipsis of three and the zero byte.
constexpr size_t kShownValueBytes = 64;
constexpr size_t kShownValueSize = 4 * kShownValueBytes + 4;

// Writes `value` into `out` (`outSize` bytes, always zero-terminated) as it
// may stand between double quotes in one console line: printable ASCII as it
// is, a backslash and a double quote after a backslash, newline, carriage
// return and tab as \n, \r and \t, every other byte (control bytes, escape
// sequences, bytes of 128 and more) as \xHH. At most the first
// kShownValueBytes bytes are shown, followed by an ellipsis (UTF-8, which no
// escaped byte can be) when the value is longer or `out` is too small for
// more. Returns out.
const char* ShowValue(const char* value, char* out, size_t outSize);

// Writes `length` bytes of outside text to stderr, whole: exactly as they
// are into a file, a pipe or the journal; on a terminal, every byte that
// could drive it (control bytes but newline and tab, DEL, C1 controls and
// bytes that are not well-formed UTF-8) as \xHH, so that received text can
// neither retitle, clear nor rewrite the screen of whoever watches.
void ConsoleWrite(const char* text, size_t length);

// First thing in main: opens each of the descriptors 0, 1 and 2 that is
// closed on /dev/null, so that no file or socket of the program's ever
// becomes a standard stream (the console written into the server's
// connection), and makes a console write to a reader that has gone fail
// (EPIPE) instead of ending the process with SIGPIPE, unless the caller
// ignores SIGPIPE already. False, after one line where stderr is open, when
// /dev/null cannot be had.
bool guardStandardStreams();

// What a failed library call said (`said`, SDL_GetError's text), or
// `fallback` where it said nothing, so that a console line never ends in an
// empty reason. Neither is copied.
const char* reasonOr(const char* said, const char* fallback);
