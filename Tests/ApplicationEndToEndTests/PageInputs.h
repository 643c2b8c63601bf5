#pragma once

// Every input a person can give a scene as its page shows it, read from the markup the host sends, the way the
// page's script turns clicks and typing into messages: a button, link, box or tappable view is a press; an
// option of a list, of a group of choices or of a menu is a choice; a stepper's arrows are steps; a text field
// takes text (and Return), a time field minutes. What lies under a modal layer is inert, as the page makes it,
// and a disabled control takes nothing.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace mirelund::testing {

struct PageInput {
    // Names the input across scenes: the same control shown again is the same input.
    std::string key;
    // The messages the page sends for it, in order.
    std::vector<std::string> messages;
    // What the person reads on it (its accessibility name, else its words).
    std::string label;
    // It closes the layer it is in rather than acting in it (a cancel, a close, an Escape).
    bool dismisses = false;
    // It takes input now: it is not disabled.
    bool enabled = true;
};

namespace page_inputs {

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::optional<std::size_t> parent;
    std::size_t start = 0; // where its opening tag begins
    std::size_t end = 0;   // where its closing tag ends
    bool closed = false;

    [[nodiscard]] const std::string* attribute(const std::string& attribute) const {
        const auto found = attributes.find(attribute);
        return found == attributes.end() ? nullptr : &found->second;
    }
    [[nodiscard]] bool has(const std::string& attribute) const { return attributes.contains(attribute); }
};

[[nodiscard]] inline std::string unescaped(std::string text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&quot;", "\""}, {"&#39;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, std::string(entity).size(), character);
        }
    }
    return text;
}

// The elements of well-formed markup in document order, each with its parent.
[[nodiscard]] inline std::vector<Element> elementsOf(const std::string& markup) {
    static const std::regex attribute(R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)(?:="([^"]*)")?)re");
    static const std::vector<std::string> voids{"input", "img",    "br",   "hr",  "meta",
                                                "link",  "source", "area", "col", "wbr"};
    std::vector<Element> elements;
    std::vector<std::size_t> open;
    for (auto at = markup.find('<'); at != std::string::npos; at = markup.find('<', at + 1)) {
        const auto ends = markup.find('>', at);
        if (ends == std::string::npos) break;
        if (markup.compare(at, 2, "</") == 0) {
            const auto name = markup.substr(at + 2, ends - at - 2);
            while (!open.empty()) {
                auto& closing = elements[open.back()];
                open.pop_back();
                closing.end = ends + 1;
                closing.closed = true;
                if (closing.name == name) break;
            }
            at = ends;
            continue;
        }
        if (markup.compare(at, 2, "<!") == 0) {
            at = ends;
            continue;
        }
        Element element;
        auto nameEnds = markup.find_first_of(" \t\n/>", at + 1);
        element.name = markup.substr(at + 1, nameEnds - at - 1);
        const auto inside = markup.substr(nameEnds, ends - nameEnds);
        for (std::sregex_iterator it(inside.begin(), inside.end(), attribute), last; it != last; ++it) {
            element.attributes[(*it)[1].str()] = unescaped((*it)[2].str());
        }
        element.start = at;
        element.end = ends + 1;
        if (!open.empty()) element.parent = open.back();
        const bool empty = markup[ends - 1] == '/' || std::ranges::find(voids, element.name) != voids.end();
        element.closed = empty;
        elements.push_back(std::move(element));
        if (!empty) open.push_back(elements.size() - 1);
        // The text of a script or a style is not markup.
        if (elements.back().name == "script" || elements.back().name == "style") {
            const auto closing = markup.find("</" + elements.back().name, ends);
            at = closing == std::string::npos ? markup.size() - 1 : closing - 1;
            continue;
        }
        at = ends;
    }
    return elements;
}

// The words an element shows, its tags taken out and its spaces folded.
[[nodiscard]] inline std::string wordsOf(const std::string& markup, const Element& element) {
    std::string words;
    bool inTag = false;
    for (std::size_t at = element.start; at < element.end && at < markup.size(); ++at) {
        const char c = markup[at];
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false, words += ' ';
        else if (!inTag) words += c;
    }
    std::string folded;
    for (const char c : unescaped(words)) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!folded.empty() && folded.back() != ' ') folded += ' ';
        } else {
            folded += c;
        }
    }
    while (!folded.empty() && folded.back() == ' ') folded.pop_back();
    return folded;
}

[[nodiscard]] inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The last modal layer the scene (at `root`) shows, if any: what lies before it is inert.
[[nodiscard]] inline std::optional<std::size_t> topModalLayer(const std::vector<Element>& elements, std::size_t root) {
    std::optional<std::size_t> top;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto* modal = elements[i].attribute("aria-modal");
        const auto* classes = elements[i].attribute("class");
        if (elements[i].parent == root && modal && *modal == "true" && classes && classes->contains("presentation")) {
            top = i;
        }
    }
    return top;
}

[[nodiscard]] inline std::optional<std::size_t> sceneRoot(const std::vector<Element>& elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (const auto* id = elements[i].attribute("id"); id && *id == "scene") return i;
    }
    return std::nullopt;
}

} // namespace page_inputs

// Whether `scene` shows a modal layer (a sheet, a question) over the rest.
[[nodiscard]] inline bool showsModalLayer(const std::string& scene) {
    const auto elements = page_inputs::elementsOf(scene);
    const auto root = page_inputs::sceneRoot(elements);
    return root && page_inputs::topModalLayer(elements, *root);
}

// The words a whole scene shows.
[[nodiscard]] inline std::string wordsOf(const std::string& scene) {
    return page_inputs::wordsOf(scene, {.name = {}, .attributes = {}, .parent = {}, .start = 0, .end = scene.size()});
}

// The inputs of `scene` (the whole scene's markup) a person can give, in document order; disabled ones among
// them, marked so.
[[nodiscard]] inline std::vector<PageInput> inputsOf(const std::string& scene) {
    using namespace page_inputs;
    const auto elements = elementsOf(scene);
    const auto root = sceneRoot(elements);
    if (!root) return {};
    // The scene's child each element lies in, and the last modal layer among them: what lies before it is inert.
    const auto layerOf = [&](std::size_t i) -> std::optional<std::size_t> {
        for (std::optional<std::size_t> at = i; at; at = elements[*at].parent) {
            if (elements[*at].parent == root) return at;
        }
        return std::nullopt;
    };
    const std::size_t firstLive = topModalLayer(elements, *root).value_or(0);
    const auto withinInert = [&](std::size_t i) {
        const auto layer = layerOf(i);
        return !layer || *layer < firstLive;
    };
    const auto closestId = [&](std::size_t i) -> std::optional<std::size_t> {
        for (std::optional<std::size_t> at = i; at; at = elements[*at].parent) {
            if (elements[*at].has("data-id")) return at;
        }
        return std::nullopt;
    };
    const auto labelOf = [&](const Element& element) {
        if (const auto* name = element.attribute("aria-label"); name && !name->empty()) return *name;
        auto words = wordsOf(scene, element);
        // A box's words are its label's.
        if (words.empty() && element.parent) words = wordsOf(scene, elements[*element.parent]);
        return words;
    };
    const auto dismissing = [](const Element& element, const std::string& label) {
        static const std::regex closing("^(Cancel|Close|Done|Back|Not Now|Later)$");
        const auto* role = element.attribute("data-role");
        const auto* shortcut = element.attribute("data-shortcut");
        return (role && *role == "cancel") || (shortcut && *shortcut == "escape") || std::regex_match(label, closing);
    };

    std::vector<PageInput> inputs;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& element = elements[i];
        if (withinInert(i)) continue;
        // A disabled button that says why stays focusable and says it is disabled instead; the page sends nothing.
        const auto* ariaDisabled = element.attribute("aria-disabled");
        const bool enabled =
            !element.has("disabled") && !(element.name == "button" && ariaDisabled && *ariaDisabled == "true");
        const auto before = inputs.size();
        const auto* id = element.attribute("data-id");
        const auto* type = element.attribute("type");
        const auto* tap = element.attribute("data-tap");
        const auto owner = closestId(i);
        const auto label = labelOf(element);
        const auto message = [](const std::string& kind, const std::string& identity, const std::string& rest = {}) {
            return R"({"type":")" + kind + R"(","id":)" + quoted(identity) + rest + "}";
        };
        if (element.has("data-step") && owner) {
            const auto& identity = *elements[*owner].attribute("data-id");
            const auto& step = *element.attribute("data-step");
            inputs.push_back(
                {"step:" + identity + ":" + step, {message("step", identity, R"(,"steps":)" + step)}, label, false});
        } else if (element.has("data-tag") && owner && element.name != "option") {
            const auto& identity = *elements[*owner].attribute("data-id");
            const auto& tag = *element.attribute("data-tag");
            inputs.push_back({"choose:" + identity + ":" + tag,
                              {message("choose", identity, R"(,"tag":)" + quoted(tag))},
                              label,
                              false});
        } else if (element.name == "select" && id) {
            // Each option the menu offers but does not show.
            for (std::size_t o = i + 1; o < elements.size() && elements[o].start < element.end; ++o) {
                const auto* value = elements[o].attribute("value");
                if (elements[o].name != "option" || !value || elements[o].has("selected")) continue;
                inputs.push_back({"choose:" + *id + ":" + *value,
                                  {message("choose", *id, R"(,"tag":)" + quoted(*value))},
                                  labelOf(elements[o]),
                                  false});
            }
        } else if (element.name == "input" && id && type && (*type == "text" || *type == "password")) {
            inputs.push_back({"text:" + *id,
                              {message("focus", *id), message("text", *id, R"(,"value":"walk.example")"),
                               R"({"type":"key","key":"return","focus":)" + quoted(*id) + "}"},
                              label,
                              false});
        } else if (element.name == "input" && id && type && *type == "time") {
            inputs.push_back({"minutes:" + *id, {message("minutes", *id, R"(,"minutes":570)")}, label, false});
        } else if (id && ((element.name == "button" || element.name == "a") ||
                          (element.name == "input" && type && *type == "checkbox") || (tap && *tap != "0"))) {
            inputs.push_back({"press:" + *id, {message("press", *id)}, label, dismissing(element, label)});
        }
        for (auto given = inputs.begin() + static_cast<std::ptrdiff_t>(before); given != inputs.end(); ++given) {
            given->enabled = enabled;
        }
    }
    return inputs;
}

} // namespace mirelund::testing
