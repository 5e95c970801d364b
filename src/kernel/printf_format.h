// The printf-style format check of a function that formats its arguments. The program formats
// with the GNU conventions (%zu, %lld) everywhere; on Windows that is mingw-w64's own printf, so
// the check follows it rather than the system library's rules.
#pragma once

#ifdef _WIN32
#define KELVO_PRINTF(format_index, first_arg)                                                      \
    __attribute__((format(gnu_printf, format_index, first_arg)))
#else
#define KELVO_PRINTF(format_index, first_arg)                                                      \
    __attribute__((format(printf, format_index, first_arg)))
#endif
