#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tesmarin {

// A text the user sees, in the user's language. The Chinese text is the message's key in
// the catalogues (gettext's msgid) and what the user sees when no catalogue of the text
// domain that Language::Choose bound has it: in a Chinese, C or POSIX locale, or with no
// catalogue installed. tools/update-po.sh finds the texts by this name.
const char* Tr(const char* chinese);
// The same for a text about n things, in the form that the catalogue's language gives n
// ("1 piece", "3 pieces"); Chinese has one form for any number.
const char* TrN(const char* chinese, unsigned long n);

// Marks a text that a constant keeps for Tr() to translate where it is shown, so that
// tools/update-po.sh finds it.
constexpr const char* N_(const char* chinese) {
  return chinese;
}

// A translated sentence with its parts filled in: "%s" takes the next value, "%2$s" the
// second, "%%" is a "%". A translator sees the whole sentence and may move the parts; a
// catalogue that names a part that is not there gets nothing for it, never a crash.
std::string Fill(std::string_view format, std::initializer_list<std::string_view> values);

}  // namespace tesmarin
