// Fatal assertions: a broken internal rule or a bad argument that the caller had to get right.
// The report is one error message "file(line): function: message" (our source path, the line
// and the decorated function name); then the program stops. Nothing returns from it.
#pragma once

namespace kelvo {

[[noreturn]] void assert_fail(const char* message, const char* file, unsigned line,
                              const char* function);

} // namespace kelvo

// Checks cond; reports message and stops when it is false. Never put side effects in cond
// that the program relies on: the check is always compiled, but it reads as a check.
#define K_ASSERT(cond, message)                                                                    \
    ((cond) ? (void)0 : ::kelvo::assert_fail((message), __FILE__, __LINE__, __PRETTY_FUNCTION__))

// Stops unconditionally with message.
#define K_FATAL(message) ::kelvo::assert_fail((message), __FILE__, __LINE__, __PRETTY_FUNCTION__)
