/*
 * Holds the starter lists as plain data and turns them, once per process, into Blocklist values.
 * The table is returned by value, so the conversion can take its strings apart instead of copying
 * them. Each list gets a random identifier and, where one is defined for its name, a starter face.
 * The finished vector is kept in a function static, so later calls return the same lists with the
 * same identifiers.
 */
#include "AppFeature/Blocklists/Blocklist.h"

namespace mirelund::app {
namespace {

// The name only views a string literal, which lives as long as the program. The domains and the
// note are owned, so they can be moved into the finished list.
struct BuiltIn {
    std::string_view name;
    std::vector<std::string> domains;
    std::optional<std::string> note;
};

// The order here becomes the order of the lists. Names are stored exactly as written, with no
// normalising on this path, so they are given in lower case without scheme or path. Hosts such as
// old.reddit.com stand beside reddit.com because a hosts file matches whole names. The "Video"
// list already has youtube-nocookie.com right after youtu.be, so ListAdditions has nothing to
// insert into a list made from it.
std::vector<BuiltIn> builtIns() {
    return {
        {"Social",
         {"reddit.com",    "old.reddit.com",     "new.reddit.com", "redd.it",      "x.com",
          "twitter.com",   "mobile.twitter.com", "instagram.com",  "facebook.com", "m.facebook.com",
          "messenger.com", "threads.net",        "tiktok.com",     "snapchat.com", "bsky.app",
          "linkedin.com",  "mastodon.social",    "pinterest.com",  "tumblr.com",   "quora.com",
          "9gag.com"},
         std::nullopt},
        {"News",
         {"news.ycombinator.com",
          "lobste.rs",
          "slashdot.org",
          "theverge.com",
          "techcrunch.com",
          "arstechnica.com",
          "wired.com",
          "engadget.com",
          "theregister.com",
          "hackernoon.com",
          "nytimes.com",
          "washingtonpost.com",
          "wsj.com",
          "ft.com",
          "bbc.com",
          "bbc.co.uk",
          "cnn.com",
          "theguardian.com",
          "reuters.com",
          "apnews.com",
          "bloomberg.com",
          "aljazeera.com",
          "npr.org"},
         std::nullopt},
        {"Video",
         {"youtube.com", "m.youtube.com", "music.youtube.com", "youtu.be", "youtube-nocookie.com", "netflix.com",
          "twitch.tv", "vimeo.com", "dailymotion.com", "rumble.com", "hulu.com", "disneyplus.com", "max.com",
          "peacocktv.com", "crunchyroll.com"},
         std::nullopt},
        {"Shopping",
         {"amazon.com", "amazon.co.uk", "amazon.de", "ebay.com", "temu.com", "aliexpress.com", "shein.com", "etsy.com",
          "walmart.com", "target.com", "wish.com", "asos.com"},
         std::nullopt},
        {"Gaming",
         {"steampowered.com", "store.steampowered.com", "steamcommunity.com", "epicgames.com", "store.epicgames.com",
          "gog.com", "roblox.com", "chess.com", "lichess.org", "ign.com", "gamespot.com", "polygon.com", "kotaku.com"},
         std::nullopt},
        {"Adult",
         {"pornhub.com",    "m.pornhub.com",  "xvideos.com",    "xnxx.com",         "xhamster.com",  "spankbang.com",
          "eporner.com",    "youporn.com",    "redtube.com",    "tube8.com",        "txxx.com",      "beeg.com",
          "hqporner.com",   "tnaflix.com",    "youjizz.com",    "drtuber.com",      "porntrex.com",  "thumbzilla.com",
          "motherless.com", "4tube.com",      "chaturbate.com", "stripchat.com",    "bongacams.com", "livejasmin.com",
          "cam4.com",       "camsoda.com",    "myfreecams.com", "xhamsterlive.com", "onlyfans.com",  "fansly.com",
          "manyvids.com",   "clips4sale.com", "rule34.xxx",     "e-hentai.org",     "nhentai.net",   "imagefap.com",
          "literotica.com", "asstr.org"},
         "Covers the most-visited sites, not the category. A hosts file matches names, so a determined search still "
         "finds others \u2014 this raises the effort, it does not make it impossible."},
        {"Sports",
         {"espn.com", "bleacherreport.com", "skysports.com", "goal.com", "livescore.com", "flashscore.com", "nba.com",
          "nfl.com", "fifa.com", "formula1.com"},
         std::nullopt},
    };
}

} // namespace

const std::vector<Blocklist>& Blocklist::curatedDefaults() {
    // Fresh identifiers for each process, so each install and each replacement of an unreadable file gets its own.
    static const std::vector<Blocklist> lists = [] {
        std::vector<Blocklist> made;
        // The loop keeps the returned vector alive until it ends, and the non-const reference lets
        // the body move out of its entries.
        for (auto& builtIn : builtIns()) {
            // The values are positional and must follow the order of Blocklist's members.
            Blocklist list{Uuid::random(),
                           std::string(builtIn.name),
                           std::move(builtIn.domains),
                           {},
                           std::move(builtIn.note),
                           std::nullopt,
                           std::nullopt};
            // The lookup goes by name, so renaming a built-in list can change or lose its starter
            // face.
            if (auto face = ListIdentity::starter(list.name)) list.setFace(*face);
            made.push_back(std::move(list));
        }
        return made;
    }();
    return lists;
}

} // namespace mirelund::app
