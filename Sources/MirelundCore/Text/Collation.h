#pragma once

// Comparison and search of names the way a file manager sorts them in the user's language: case and
// accents aside where the language does, and runs of digits by their value ("App 2" before "App 10"). Built on
// the Unicode library's collation, loaded from its i18n part on first use. The locale is the process's
// (LANG and LC_* as the library reads them).

#include <memory>
#include <string_view>

struct UCollator;

namespace mirelund {

// One collator for one thread at a time; make one per sort or search.
class NameCollation {
public:
    NameCollation();
    ~NameCollation();
    NameCollation(const NameCollation&) = delete;
    NameCollation& operator=(const NameCollation&) = delete;

    // Negative, zero or positive as `a` sorts before, with or after `b`.
    [[nodiscard]] int compare(std::string_view a, std::string_view b) const;
    // Whether `query` occurs in `text` under the same rules; an empty query occurs everywhere.
    [[nodiscard]] bool contains(std::string_view text, std::string_view query) const;

private:
    UCollator* collator_ = nullptr;
};

} // namespace mirelund
