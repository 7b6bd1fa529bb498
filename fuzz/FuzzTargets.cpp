/*
 * Fuzz entry points, each taking raw bytes and feeding them to one family of readers: patch files
 * and bsdiff data, the patch catalog, manifests, install manifests, resume replies, bridge
 * messages, configuration documents, registry stores and the download lock. Decoded output goes to
 * a size-capped sink that keeps nothing. The XML targets first check that the nesting count
 * reaches the parsed tree's depth. Where two readings of the same bytes can be compared, a
 * disagreement is printed to stderr and ends the run with abort so the fuzzer records it; the int
 * targets otherwise return 0.
 */
#include "fuzz/FuzzTargets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <tinyxml.h>

#include "core/settings/ConfigManager.h"
#include "core/settings/WineRegistry.h"
#include "core/system/MachineSerial.h"
#include "core/text/XmlReading.h"
#include "games/catalogue/ConfigDocument.h"
#include "games/catalogue/DesktopEntry.h"
#include "games/catalogue/Manifest.h"
#include "games/downloads/DownloadLock.h"
#include "games/downloads/ReplyHeaders.h"
#include "games/downloads/ResumeReply.h"
#include "games/downloads/TransferSettings.h"
#include "games/install/InstallManifest.h"
#include "games/patching/BinaryPatch.h"
#include "games/patching/LzmaAloneDecoder.h"
#include "games/patching/MemoryByteSource.h"
#include "games/patching/PatchCatalog.h"
#include "games/patching/PatchFile.h"
#include "platform/AtomicFile.h"
#include "platform/RegFileFormat.h"
#include "platform/SafePath.h"
#include "platform/browser/BridgeMessage.h"

namespace fuzztargets {

namespace {

// Takes output up to a budget and keeps nothing, so that a decompression bomb
// ends quickly instead of filling memory.
class CappedSink : public ByteSink {
public:
    explicit CappedSink(uint64_t cap) : cap(cap) {}
    bool Write(const void* data, size_t size) override {
        // taken never exceeds cap, so cap - taken cannot wrap; with cap 32 MiB and 10 bytes left,
        // an 11-byte write is refused and counts nothing.
        if (size > cap - taken)
            return false;
        taken += size;
        if (size > 0)
            last = static_cast<const unsigned char*>(data)[size - 1];  // touch what was produced
        return true;
    }

private:
    uint64_t cap;
    uint64_t taken = 0;
    unsigned char last = 0;
};

// 32 MiB of output for each patch entry or bsdiff run.
constexpr uint64_t kOutputCap = 32ull << 20;
// 64 MiB, given as both of the LZMA decoder's two limits below.
constexpr uint64_t kLzmaMemoryCap = 64ull << 20;

const std::string& FixedOldFile() {
    // Built once and the same on every run, so an input that fails replays the same way; 8192
    // bytes where byte i is the low 8 bits of (i * 7) ^ (i >> 3), e.g. i = 9 gives 63 ^ 1 = 62.
    static const std::string old = [] {
        std::string bytes;
        for (int i = 0; i < 8192; ++i)
            bytes += static_cast<char>((i * 7) ^ (i >> 3));
        return bytes;
    }();
    return old;
}

// Recursive text of a node's type number, value, attributes in order and children inside braces,
// so two trees dump equal only when shape and content match; recursion goes as deep as the tree.
std::string DumpNode(const TiXmlNode& node) {
    std::string out = std::to_string(node.Type()) + ":" + node.ValueStr();
    if (const TiXmlElement* element = node.ToElement())
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            out += " " + a->NameTStr() + "=" + a->ValueStr();
    out += "{";
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling())
        out += DumpNode(*child);
    return out + "}";
}

// Begin sizes dumps to the announced count and Visit fills by index, so each index visited must be
// below that count.
class DumpingReader final : public xmlread::ChildElementReader {
public:
    void Begin(size_t count) override { dumps.assign(count, std::string()); }
    void Visit(size_t index, const TiXmlElement& element) override { dumps[index] = DumpNode(element); }
    std::vector<std::string> dumps;
};

// Levels of elements that hold something: those the parser entered and that
// the nesting count must see open (a self-closed element is not a level there).
int OpenDepth(const TiXmlNode& node) {
    // Example: for <a><b/></a>, b has no child and gives 0, a holds b and gives 1, and the
    // document node, not an element, adds nothing, giving 1.
    int deepest = 0;
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling())
        deepest = std::max(deepest, OpenDepth(*child));
    return deepest + (node.ToElement() && node.FirstChild() ? 1 : 0);
}

void CheckDepthCoversTree(const std::string& text) {
    // Aborts rather than returns, so the fuzzer keeps the input as a crash.
    if (!DepthCoversTree(text)) {
        std::fprintf(stderr, "the nesting count is below the depth of the parsed tree\n");
        std::abort();
    }
}

}  // namespace

// True when the counted nesting reaches the depth of the tree the parser actually builds.
bool DepthCoversTree(const std::string& text) {
    const int counted = xmlread::NestingDepth(text);
    if (counted > xmlread::kMaxDepth)
        return true;  // refused before parsing
    // Parsed without the reader's own depth check, padded as the reader pads.
    std::string buffer = text + std::string(8, '\0');
    TiXmlDocument document;
    document.Parse(buffer.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return counted >= OpenDepth(document);
}

// Checks the whole file, then walks its entries: each target is resolved under the fixed folder,
// write entries are LZMA-decoded and diff entries applied to the fixed old file; every result is
// dropped, so only crashes and sanitizer reports count.
int PatchFile(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    MemoryByteSource source(bytes);
    CheckPatchFile(source, "/fuzz/install");

    ::PatchFile file(source);
    if (!file.ReadHeader())
        return 0;
    MemoryByteSource old(FixedOldFile());
    PatchEntry entry;
    // Stops at the stated count or the first unreadable entry, whichever comes first, so a header
    // claiming huge counts ends where the data does.
    for (uint32_t i = 0; i < file.EntryCount() && file.NextEntry(entry); ++i) {
        PatchEntryTarget("/fuzz/install", entry);
        // A fresh sink for each entry, so each gets the whole output budget.
        CappedSink sink(kOutputCap);
        if (entry.operation == kPatchWrite)
            DecodeLzmaAlone(source, entry.dataOffset, entry.dataLength, sink, kLzmaMemoryCap, kLzmaMemoryCap);
        else if (entry.operation == kPatchBinaryDiff)
            ApplyBsdiff(old, source, entry.dataOffset, entry.dataLength, sink);
    }
    return 0;
}

int Bsdiff(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes, big-endian and taken mod 4096, give the old file's length, capped by
    // what follows; e.g. 0x12 0x34 gives 4660 % 4096 = 564, and with 100 bytes in all min(98, 564)
    // = 98, leaving an empty patch.
    size_t oldLength = std::min<size_t>(size - 2, (static_cast<size_t>(data[0]) << 8 | data[1]) % 4096);
    std::string_view old(reinterpret_cast<const char*>(data) + 2, oldLength);
    std::string_view patch(reinterpret_cast<const char*>(data) + 2 + oldLength, size - 2 - oldLength);
    MemoryByteSource oldSource(old);
    MemoryByteSource patchSource(patch);
    BsdiffHeader header;
    // The header reader runs on its own as well, its result unused.
    ReadBsdiffHeader(patchSource, 0, patch.size(), header);
    CappedSink sink(kOutputCap);
    ApplyBsdiff(oldSource, patchSource, 0, patch.size(), sink);
    return 0;
}

int Catalog(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckDepthCoversTree(text);
    PatchCatalog catalog;
    if (!catalog.ParseText(text))
        return 0;
    // Each parsed build is queried through every lookup the catalog offers, results dropped.
    for (const auto& build : catalog.Builds()) {
        catalog.NextPatchFrom(build.get());
        catalog.ChainLength(build.get());
        catalog.FindBuild(build->version);
    }
    return 0;
}

// The streaming reader and a whole-document parse agree when both refuse, or both accept a root
// named manifest and dump the same children in the same order.
bool ChildByChildAgrees(const std::string& text) {
    DumpingReader reader;
    bool read = xmlread::ReadRootChildren(text, "manifest", reader);
    std::vector<std::string> whole;
    bool wholeRead = false;
    TiXmlDocument document;
    if (xmlread::ParseDocument(text, document)) {
        if (const TiXmlElement* root = document.FirstChildElement("manifest")) {
            wholeRead = true;
            for (const TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement())
                whole.push_back(DumpNode(*child));
        }
    }
    return read == wholeRead && (!read || reader.dumps == whole);
}

int Manifest(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckDepthCoversTree(text);
    ParseManifestDocument(text, kBannerFolder, "tr");

    if (!ChildByChildAgrees(text)) {
        std::fprintf(stderr, "child-by-child reading differs from the whole document's\n");
        std::abort();
    }

    // The same bytes are reused as other formats by prefixing each one's expected opening: a
    // desktop Exec line, a Wine registry header and the udev memory key prefix.
    DesktopEntry::ExecProgram(DesktopEntry::Value("[Desktop Entry]\nExec=" + text, "Exec"));
    WineRegistry::Parse("WINE REGISTRY Version 2\n" + text);
    MemoryCapacitiesFromUdev(text);
    MemoryCapacitiesFromUdev("E:MEMORY_DEVICE_" + text);
    return 0;
}

int InstallManifest(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const InstallManifestLine& line : ParseInstallManifest(text)) {
        std::optional<std::string> joined = platform::SafeJoin("/fuzz/install", line.path);
        // 13 is the length of "/fuzz/install"; a join may fail, but one that succeeds must begin
        // with the folder.
        if (joined && joined->compare(0, 13, "/fuzz/install") != 0) {
            std::fprintf(stderr, "a manifest line joined outside its folder\n");
            std::abort();
        }
    }
    bool readable = false;
    ParseManifestChecksum(text, &readable);
    return 0;
}

int ResumeReply(const uint8_t* data, size_t size) {
    // Lines: the status line, then header lines, then the stored mark and the
    // offset, as a transfer meets them.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    // Testing at <= size yields one empty line for empty input and a last empty line after a final
    // newline: "a\n" splits into "a" and "".
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    ReplyFacts facts;
    std::string etag, lastModified, storedMark;
    int64_t offset = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        if (k == 0) {
            // The status is read from the first space on, strtol skipping that space: "HTTP/1.1
            // 206 Partial" gives 206; a line without a space is read whole.
            facts.status =
                std::strtol(line.substr(line.find(' ') == std::string::npos ? 0 : line.find(' ')).c_str(), nullptr, 10);
            continue;
        }
        size_t colon = line.find(':');
        std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
        // The value keeps what follows the colon unchanged, so "ETag: x" gives " x"; a line
        // without a colon has an empty name and matches no header.
        std::string value = colon == std::string::npos ? line : line.substr(colon + 1);
        if (name == "Content-Range")
            facts.contentRange = value;
        else if (name == "ETag")
            etag = value;
        else if (name == "Last-Modified")
            lastModified = value;
        else if (name == "Mark")
            storedMark = value;
        else if (name == "Offset")
            offset = std::strtoll(value.c_str(), nullptr, 10);
    }
    facts.validator = ValidatorOf(etag, lastModified);
    ReplyVerdict verdict = JudgeReply(facts, offset, storedMark);
    const int64_t start = ContentRangeStart(facts.contentRange);
    ContentRangeReachesTheEnd(facts.contentRange);
    UnsatisfiedRangeLength(facts.contentRange);
    // A part is written at the offset only when it starts there.
    if (verdict == ReplyVerdict::Write && facts.status == 206 && start != offset) {
        std::fprintf(stderr, "a range that does not start at the offset was taken\n");
        std::abort();
    }

    // The same lines as libcurl hands them to a transfer, through the transfer's
    // own header reading, then judged as the transfer judges them.
    ReplyHeaders headers;
    // Each line gets CRLF appended, so the header reader must strip line ends and blanks, which
    // the loop below checks.
    for (const std::string& line : lines) {
        const std::string wire = line + "\r\n";
        headers.Take(wire.data(), wire.size());
    }
    for (const std::string* value : {&headers.ContentRange(), &headers.ETag(), &headers.LastModified()}) {
        if (!value->empty() && (value->front() == ' ' || value->front() == '\t' || value->back() == '\r' ||
                                value->back() == '\n' || value->back() == ' ' || value->back() == '\t')) {
            std::fprintf(stderr, "a header value kept its blanks or its line end\n");
            std::abort();
        }
    }
    // Content length may be -1 but nothing lower; the probed length may not be negative.
    if (headers.ContentLength() < -1 || headers.ProbedLength() < 0) {
        std::fprintf(stderr, "a header length came out negative\n");
        std::abort();
    }
    // The same judgement again, this time on what the header reader kept instead of the raw lines.
    ReplyFacts read{facts.status, headers.ContentRange(), ValidatorOf(headers.ETag(), headers.LastModified()),
                    headers.ProbedLength()};
    ReplyVerdict readVerdict = JudgeReply(read, offset, storedMark);
    if (readVerdict == ReplyVerdict::Write && read.status == 206 && ContentRangeStart(read.contentRange) != offset) {
        std::fprintf(stderr, "a range read from the headers that does not start at the offset was taken\n");
        std::abort();
    }
    ContentRangeTotal(read.contentRange);
    ContentRangeEnd(read.contentRange);
    return 0;
}

int BridgeMessage(const uint8_t* data, size_t size) {
    // Each item of an accepted message is also converted to UTF-8, result dropped.
    auto items = browser::ParseBridgeMessage(std::string(reinterpret_cast<const char*>(data), size));
    if (items)
        for (const std::u16string& item : *items)
            browser::Utf16ToUtf8Lenient(item);
    return 0;
}

int ConfigDocument(const uint8_t* data, size_t size) {
    ConfigManager configuration;  // its own: a kept one would stand as the program's instance
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckDepthCoversTree(text);
    ::ConfigDocument::ReadText(text, configuration);
    return 0;
}

int RegStore(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Parse, write, parse again: the rewrite must read back without errors.
    platform::RegFileContents contents = platform::ParseRegFile(text, "HKEY_CURRENT_USER");
    // What was read is written back and read again without a complaint.
    const std::string written = platform::FormatRegFile(contents.tree, "HKEY_CURRENT_USER");
    platform::RegFileContents again = platform::ParseRegFile(written, "HKEY_CURRENT_USER");
    if (!again.errors.empty()) {
        std::fprintf(stderr, "a written store reads back with errors: %s\n", again.errors.front().c_str());
        std::abort();
    }
    // What is written grows with what was read (a byte may take four, "\x01" or
    // "dword:0" to "dword:00000000"), never with the square of a key's depth; and
    // writing it again changes nothing.
    if (written.size() > 4 * size + 64) {
        std::fprintf(stderr, "%zu bytes read were written as %zu\n", size, written.size());
        std::abort();
    }
    // Writing is a fixed point: the reread tree must format to the same bytes.
    if (platform::FormatRegFile(again.tree, "HKEY_CURRENT_USER") != written) {
        std::fprintf(stderr, "a written store is written otherwise the second time\n");
        std::abort();
    }
    return 0;
}

int DownloadLockContent(const uint8_t* data, size_t size) {
    const std::string found(reinterpret_cast<const char*>(data), size);
    // The verdict on a regular file of the caller's: its first line (at most 254
    // bytes with the line end, nothing from a zero byte on) is the user's own,
    // or empty and then claimed with the user's name; anything else is another
    // user's, untouched. A claim whose syncs fail is no claim: the lock is left
    // empty and the start fails.
    std::string line = found.substr(0, 254);
    if (size_t end = line.find('\n'); end != std::string::npos)
        line.resize(end + 1);
    line = line.substr(0, line.find('\0'));
    // Each input is judged twice, with syncs succeeding and then failing.
    for (const bool syncsFail : {false, true}) {
        // A private folder for each take, holding the lock as it was found.
        char name[] = "/tmp/quor-fuzz-lock-XXXXXX";
        if (!mkdtemp(name))
            return 0;
        const std::string folder = std::string(name) + "/";
        const std::string path = folder + DownloadLock::kFileName;
        // Holds references to folder and path, declared before it and so destroyed after it; it
        // removes the lock and the folder on every return and at the end of each take.
        struct Cleanup {
            const std::string& folder;
            const std::string& path;
            ~Cleanup() {
                ::unlink(path.c_str());
                ::rmdir(folder.c_str());
            }
        } cleanup{folder, path};
        // O_EXCL in a fresh folder: the file is created here, not found.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return 0;
        const bool written = platform::WriteDescriptor(fd, found.data(), found.size()) == 0;
        ::close(fd);
        if (!written)
            return 0;
        TransferSettings settings;
        // The sync hook reports failure only in the second take.
        settings.syncFile = [syncsFail](int) { return !syncsFail; };
        const DownloadLock::Result result = DownloadLock::Take(folder, "alice", settings);
        std::string after;
        platform::ReadWholeFile(path, after);
        DownloadLock::Result expected = DownloadLock::Result::OtherUser;
        std::string expectedAfter = found;
        // Only an empty first line is claimed; with failing syncs the claim is undone, leaving the
        // lock empty.
        if (line.empty()) {
            expected = syncsFail ? DownloadLock::Result::NotDurable : DownloadLock::Result::Owned;
            expectedAfter = syncsFail ? "" : "alice";
        } else if (line == "alice") {
            expected = DownloadLock::Result::Owned;
        }
        if (result != expected || after != expectedAfter) {
            std::fprintf(stderr, "the lock was judged or left wrongly%s\n", syncsFail ? " with failing syncs" : "");
            std::abort();
        }
    }
    return 0;
}

}  // namespace fuzztargets
