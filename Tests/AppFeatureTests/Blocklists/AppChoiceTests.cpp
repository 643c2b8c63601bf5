/*
 * Checks appChoice, which turns an installed app into either a rule that can be added or a refusal
 * with its reason, depending on how the app is signed, its signing ID and its name.
 */
#include "AppFeature/Blocklists/AppChoice.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using AppChoices::Addable;
using AppChoices::Refused;

TEST(AppChoice, DecidesWhetherAnAppCanBeBlockedAndWithWhichRule) {
    // A name of 70 characters is expected back with 64 in the rule.
    const std::string seventy(70, 'n');
    const std::string cut(64, 'n');
    // Shared by the vendor's editor, which can be added, and by our own app, which cannot: the
    // team alone does not decide.
    const InstalledApp::Developer team{"A1B2C3D4E5"};
    struct Case {
        const char* name;
        InstalledApp app;
        AppChoice choice;
    };
    // The unsigned check comes before the one for our own app, as our unsigned ID shows. System
    // IDs are compared with case, our own without, and a system app's rule has no team.
    const Case cases[] = {
        {"developer app, long name cut",
         {"/usr/share/applications/org.vendor.editor.desktop", seventy, "org.vendor.editor", team},
         Addable{{"org.vendor.editor", "A1B2C3D4E5", cut}}},
        {"built-in system app",
         {"/apps/mail.desktop", "Mail", "com.apple.mail", InstalledApp::Apple{}},
         Addable{{"com.apple.mail", std::nullopt, "Mail"}}},
        {"other system app",
         {"/apps/mail.desktop", "Mail", "com.apple.Mail", InstalledApp::Apple{}},
         Refused{"macOS does this app\u2019s networking for it, so it can\u2019t be blocked."}},
        {"unsigned, even our own",
         {"/apps/m.desktop", "Mirelund", "com.example.mirelund.app", InstalledApp::Unsigned{}},
         Refused{"This app isn\u2019t signed, so Mirelund can\u2019t tell it from a copy."}},
        {"our own app",
         {"/apps/m.desktop", "Mirelund", "com.example.mirelund.app", team},
         Refused{"Mirelund can\u2019t block itself."}},
        {"our own, other case",
         {"/apps/m.desktop", "Mirelund", "COM.example.Mirelund", team},
         Refused{"Mirelund can\u2019t block itself."}},
        {"team of the wrong shape",
         {"/apps/x.desktop", "X", "org.vendor.x", InstalledApp::Developer{"a1b2c3d4e5"}},
         Refused{"Mirelund can\u2019t read this app\u2019s signature."}},
        {"empty name",
         {"/apps/x.desktop", "", "org.vendor.x", team},
         Refused{"Mirelund can\u2019t read this app\u2019s signature."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(appChoice(c.app), c.choice);
    }
}

} // namespace
} // namespace mirelund::app
