#pragma once
// Form files: the text a host stores a form in. A form is a tree of
//
//   object Name: TClass
//     Property = Value
//     object Child: TOtherClass
//       ...
//     end
//   end
//
// Values are strings ('It''s', with #N for a character code: 'a'#9'b'), integers (-12),
// True/False and identifiers (the names of event handlers). One property a line; '//' starts a
// comment line. Reading checks the syntax only; what the names mean is the streaming's business.
// A non-visual component also carries Left and Top: where the designer shows it on the form.
// Objects nest at most MaxFormDepth levels, the form itself the first: a deeper one is refused
// by its line, so no form, however made, can exhaust the stack of the programs that read it.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/rtl/Exception.h"

namespace Host {

// A malformed form, or a form that does not fit its classes. The message names file and line.
class EFormError : public SysUtils::Exception {
public:
    using SysUtils::Exception::Exception;
};

// An object nested deeper than MaxFormDepth; the message names file and line.
class EFormTooDeep : public EFormError {
public:
    using EFormError::EFormError;
};

// How many levels of objects a form may have, the form itself counted.
constexpr int MaxFormDepth = 256;

// An identifier value: the name of an event handler.
struct TFormIdent {
    std::string Name;
    bool operator==(const TFormIdent&) const = default;
};

using TFormValue = std::variant<std::string, int32_t, bool, TFormIdent>;

struct TFormProperty {
    std::string Name;
    TFormValue Value;
    int Line = 0;  // where it was read, 0 when made in memory
};

struct TFormObject {
    std::string Name;
    std::string ClassName;
    std::vector<TFormProperty> Properties;
    std::vector<TFormObject> Children;
    int Line = 0;
};

// How the lines of a form file end; a form is written back with the line ends it was read with.
enum class TLineEnds { Lf, CrLf };
// CrLf when the first line of Text ends in CR LF.
TLineEnds LineEndsOf(std::string_view Text);

// Parses a whole form; FileName only labels the messages.
TFormObject ParseForm(std::string_view Text, const std::string& FileName);
// The text of a form, two spaces of indent a level.
std::string FormatForm(const TFormObject& Root, TLineEnds LineEnds = TLineEnds::Lf);

// The line of Text's first '//' comment, 0 when it has none. Writing a form writes no comments,
// so a file that has them is not replaced by one.
int FirstCommentLine(std::string_view Text);

// Reads and parses a form file.
TFormObject ReadFormFile(const std::string& Path);

// A string value as the form file writes it.
std::string QuoteFormString(std::string_view Value);

}  // namespace Host
