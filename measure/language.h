#pragma once
// The program's two languages, shared by its texts and the fit's reasons.

namespace measure {

enum class TextLanguage { German, English };

}  // namespace measure
