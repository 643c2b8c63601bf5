#pragma once

// Comparison and search of names the way a file manager sorts them in the user's language: case and
// accents aside where the language does, and runs of digits by their value ("App 2" before "App 10"). Built on
// the Unicode library's collation, loaded from its i18n part on first use. The locale is the process's
// (`collationLocale` of its LC_ALL, LC_COLLATE and LANG). A search ignores case and accents; an order sets
// them apart only between names otherwise the same.

#include <memory>
#include <string>
#include <string_view>

struct UCollator;
struct UStringSearch;

namespace mirelund {

// The locale whose order names follow: the first set of the three values, without its encoding or modifier; the
// root order (empty) for none, C or POSIX.
[[nodiscard]] std::string collationLocale(const char* all, const char* collate, const char* lang);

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
    friend class NameSearch;
    void restoreOrder() const;

    UCollator* collator_ = nullptr;
};

// One query looked for in many names, as `NameCollation::contains` looks (case and accents aside), set up once
// rather than for every name. One thread at a time.
class NameSearch {
public:
    explicit NameSearch(std::string_view query);
    ~NameSearch();
    NameSearch(const NameSearch&) = delete;
    NameSearch& operator=(const NameSearch&) = delete;

    [[nodiscard]] bool foundIn(std::string_view text) const;

private:
    NameCollation collation_;
    std::u16string query_;
    UStringSearch* search_ = nullptr; // absent for an empty query, which is found everywhere
};

} // namespace mirelund
