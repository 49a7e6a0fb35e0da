#pragma once
// Names from outside (file names, typed answers) made safe to print: the
// one place that decides which bytes of a name are shown as they are.
#include <string>
#include <string_view>

// `text` with its control characters (C0, DEL and the C1 code points
// U+0080..U+009F) written as \xHH, one for each byte. Where the text goes to
// a terminal, bytes that are not part of valid UTF-8 are written so too, so
// that nothing a name holds can move the cursor, change colours or forge a
// line. Valid UTF-8 without control characters keeps its bytes exactly.
enum class EscapeFor { File, Terminal };
std::string EscapeControls(std::string_view text, EscapeFor where);

// The lossless form of a name in CSV and JSON: bytes that are not part of
// valid UTF-8, control characters (C0, DEL, C1) and "%" itself become %XX
// (upper-case hex, one for each byte); every other character stays as it is.
// The result is always valid UTF-8, and decoding %XX gives the name back.
std::string PercentEscapedName(std::string_view name);
