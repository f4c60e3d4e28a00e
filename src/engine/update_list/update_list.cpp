#include "engine/update_list/update_list.h"

#include <charconv>
#include <cstring>
#include <pugixml.hpp>

#include "engine/update_list/path_safety.h"
#include "engine/update_list/text_limits.h"
#include "platform/utf16.h"

namespace brightmoor::engine {
namespace {

constexpr const char* kListErrorCaption = "Error in XML file!";

void ShowListError(const platform::MessagePresenter& show, const std::string& text) {
    show(text, kListErrorCaption, platform::MessageIcon::Error);
}

// Skips a byte-order mark and turns CR LF, CR and LF into one LF after every line, the last included.
std::string NormalizeLines(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    std::string text;
    text.reserve(bytes.size() + 1);
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        text.append(bytes.substr(lineStart, i - lineStart)).push_back('\n');
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        lineStart = i + 1;
    }
    if (lineStart < bytes.size())
        text.append(bytes.substr(lineStart)).push_back('\n');
    return text;
}

// The attribute text with "0x" in front read as a 64-bit hexadecimal number: one or more digits and
// nothing else.
std::uint64_t ParseTimestamp(const char* text) {
    const std::size_t length = std::strlen(text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text, text + length, value, 16);
    if (length == 0 || error != std::errc() || end != text + length) {
        throw UpdateListError("'0x" + std::string(text) + "' is not a valid integer value");
    }
    return value;
}

bool HasTimestampNode(const pugi::xml_document& document) {
    return static_cast<bool>(
        document.find_node([](pugi::xml_node node) { return std::strcmp(node.name(), "timestamp") == 0; }));
}

// "sha256" and "length", which a list names only when its publisher writes them. Either one, when
// present, is a promise about the content that the transfer holds the entry to, so a malformed one makes
// the list unusable rather than being passed over.
void ReadContentAttributes(pugi::xml_node node, File& entry) {
    if (const pugi::xml_attribute sha256 = node.attribute("sha256")) {
        if (!ParseSha256Text(sha256.value(), entry.sha256))
            throw UpdateListError("Invalid sha256: " + std::string(sha256.value()));
        entry.hasSha256 = true;
    }
    if (const pugi::xml_attribute length = node.attribute("length")) {
        const std::string_view text = length.value();
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
        if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size())
            throw UpdateListError("Invalid length: " + std::string(text));
        entry.length = value;
    }
}

File ReadSelfEntry(pugi::xml_node node, const platform::MessagePresenter& show) {
    File self;
    self.path = Utf8ToText(node.attribute("path").value(), show);
    ParseHash(self, node.attribute("hash").value());
    self.size = node.attribute("size").as_llong(-1);
    ReadContentAttributes(node, self);
    return self;
}

File ReadEntry(pugi::xml_node node, const platform::MessagePresenter& show) {
    const pugi::xml_attribute stamp = node.attribute("timestamp");
    File entry(std::strcmp(node.name(), "critical") == 0, static_cast<bool>(node.attribute("once")),
               Utf8ToText(node.attribute("path").value(), show), node.attribute("hash").value(),
               node.attribute("size").as_llong(0), stamp ? ParseTimestamp(stamp.value()) : 0);
    ReadContentAttributes(node, entry);
    return entry;
}

// `path` is what the entry will use; `listed` is the attribute as the list gave it, before any cut or
// replacement of malformed bytes.
bool RefuseUnsafePath(std::string_view listed, std::string_view path,
                      const platform::MessagePresenter& show) {
    auto reason = UnsafePathReason(path);
    if (!reason && !platform::Utf8ToUtf16(listed))
        reason = "path is not valid UTF-8";
    if (!reason)
        return false;
    ShowListError(show, "Unsafe path in update list (" + *reason + "): \"" + std::string(path) + "\"");
    return true;
}

}  // namespace

bool ParseUpdateList(std::string_view listBytes, FileSet& set, File& self,
                     const platform::MessagePresenter& show, const CaseDuplicateReport& caseDuplicate) {
    const std::string text = NormalizeLines(listBytes);
    if (text.find('\0') != std::string::npos) {
        // pugixml reads a string up to its first NUL; the rest of the list would go unseen.
        ShowListError(show, "Invalid character (NUL) in the list");
        return false;
    }
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_string(text.c_str(), pugi::parse_default);
    if (!parsed || !document.document_element()) {
        ShowListError(show, parsed ? "No document element found" : parsed.description());
        return false;
    }
    if (HasTimestampNode(document)) {
        ShowListError(show, "Invalid XML (contains <timestamp />)!");
        return false;
    }

    pugi::xml_node node = document.document_element().first_child();
    File readSelf;
    if (std::strcmp(node.name(), "self") == 0) {
        readSelf = ReadSelfEntry(node, show);
        if (RefuseUnsafePath(node.attribute("path").value(), readSelf.path, show))
            return false;
        node = node.next_sibling();
    }
    FileSet entries;
    for (; node; node = node.next_sibling()) {
        // Text between entries does not occur in a list a publisher writes; it carries nothing to fetch.
        if (node.type() != pugi::node_element)
            continue;
        File entry = ReadEntry(node, show);
        if (RefuseUnsafePath(node.attribute("path").value(), entry.path, show))
            return false;
        const auto [kept, inserted] = entries.insert(entry);
        if (!inserted && caseDuplicate)
            caseDuplicate(kept->path, entry.path);
    }
    set = std::move(entries);
    self = std::move(readSelf);
    return true;
}

}  // namespace brightmoor::engine
