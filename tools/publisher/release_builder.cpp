#include "release_builder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <future>
#include <ostream>
#include <set>

#include "atomic_file.h"
#include "engine/signing/signed_list.h"
#include "engine/transfer/bz2_compress.h"
#include "engine/transfer/md5_context.h"
#include "engine/transfer/sha256_context.h"
#include "engine/update_list/update_list.h"
#include "game_folder_scan.h"
#include "list_writer.h"
#include "mapped_file.h"
#include "parallel_compressor.h"
#include "platform/resource_bundle.h"
#include "progress_display.h"
#include "publish_paths.h"
#include "settings/settings_payload.h"
#include "signing_key.h"
#include "thread_pool.h"

namespace brightmoor::publisher {
namespace fs = std::filesystem;
namespace {

// Files above this are cut into chunks compressed on all threads; smaller ones are one job each, which
// keeps every thread busy with many files and costs no joining.
constexpr std::uint64_t kParallelFileBytes = 4 * 1024 * 1024;
constexpr const char* kListName = "files.xml";
constexpr const char* kLockName = ".publish.lock";

// Holds the release folder's lock: two publications at once would delete each other's objects.
class ReleaseLock {
  public:
    explicit ReleaseLock(const fs::path& releaseFolder) {
        const fs::path path = releaseFolder / kLockName;
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor_ < 0)
            throw FileSystemError("cannot create", path);
        if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
            ::close(descriptor_);
            throw PublishError("another publication into " + releaseFolder.string() + " is running");
        }
    }
    ~ReleaseLock() { ::close(descriptor_); }
    ReleaseLock(const ReleaseLock&) = delete;
    ReleaseLock& operator=(const ReleaseLock&) = delete;

  private:
    int descriptor_ = -1;
};

engine::Md5Digest DigestOf(std::span<const std::uint8_t> bytes) {
    engine::Md5Context digest;
    digest.Init();
    digest.Update(bytes.data(), bytes.size());
    return digest.Final();
}

bool IsInside(const fs::path& inner, const fs::path& outer) {
    const fs::path relative = inner.lexically_relative(outer);
    return !relative.empty() && *relative.begin() != "..";
}

struct Outcome {
    engine::File entry;
    bool reused = false;
};

// Publishes one file: keeps the earlier object when the content is unchanged and the object is still
// there, otherwise writes a new one. `pool` splits a large file across threads; it is null inside a
// pool job, where the file is compressed on the job's own thread.
Outcome PublishFile(const fs::path& location, engine::File entry, const engine::File* earlier,
                    std::uint64_t newStamp, const fs::path& releaseFolder, ThreadPool* pool,
                    ProgressDisplay& progress) {
    const MappedFile file(location);
    const auto bytes = file.Bytes();
    const fs::path object = ObjectPath(releaseFolder, entry.path);
    // From the file itself, never from the earlier list: the release folder is the server's, and a
    // signed list must not vouch for what someone else wrote there.
    entry.sha256 =
        engine::Sha256Of(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    entry.hasSha256 = true;
    entry.length = static_cast<std::int64_t>(bytes.size());
    if (earlier && earlier->path != entry.path)
        earlier = nullptr;  // another letter case: the earlier object has another name

    std::error_code error;
    if (earlier && fs::is_regular_file(object, error) &&
        fs::file_size(object, error) == static_cast<std::uintmax_t>(earlier->size) &&
        DigestOf(bytes) == earlier->hash) {
        entry.hash = earlier->hash;
        entry.size = earlier->size;
        entry.timestamp = earlier->timestamp;
        progress.AddBytes(bytes.size());
        progress.AddFile();
        return {entry, true};
    }

    AtomicFileWriter writer(object);
    engine::Md5Context digest;
    digest.Init();
    if (pool && bytes.size() > kParallelFileBytes) {
        CompressToSingleStream(bytes, *pool, digest,
                               {[&writer](std::string_view part) { writer.Write(part); },
                                [&progress](std::size_t done) { progress.AddBytes(done); }});
    } else {
        digest.Update(bytes.data(), bytes.size());
        // libbz2 refuses a null source even for no bytes, and an empty file maps to none.
        static const char kNoBytes = 0;
        const char* source = bytes.empty() ? &kNoBytes : reinterpret_cast<const char*>(bytes.data());
        writer.Write(engine::Bz2Compress(source, bytes.size(), kBlockSize100k, 0, 0));
        progress.AddBytes(bytes.size());
    }
    writer.Commit();
    entry.hash = digest.Final();
    entry.size = static_cast<std::int64_t>(writer.BytesWritten());
    // The same content under the same name keeps its stamp even when its object had to be rebuilt, so
    // players who have it are not sent to check it again.
    entry.timestamp = earlier && earlier->hash == entry.hash ? earlier->timestamp : newStamp;
    progress.AddFile();
    return {entry, false};
}

void CheckLauncher(const fs::path& launcher, std::vector<std::string>& problems) {
    if (!fs::is_regular_file(launcher)) {
        problems.push_back(launcher.string() + ": the launcher is not a file");
        return;
    }
    if (auto problem = PublishPathProblem(launcher.filename().string()))
        problems.push_back(launcher.string() + ": " + *problem);
    const auto bundle = platform::ResourceBundle::ReadFromFile(launcher);
    const auto* stored = bundle.Find(platform::ResourceKey::RawData(settings::kSettingsResourceId));
    if (!stored) {
        problems.push_back(launcher.string() +
                           ": the launcher has no settings; stamp it with quillmark first");
        return;
    }
    try {
        settings::UnscrambleSettingsPayload(*stored);
    } catch (const std::exception& error) {
        problems.push_back(launcher.string() + ": the launcher's settings are damaged (" + error.what() +
                           ")");
    }
}

// One stamp for everything this publication changes: now, or just above the newest earlier stamp when
// the clock says otherwise, so that every player's "applied up to" stamp sees the change.
std::uint64_t NewTimestamp(const engine::FileSet& earlier) {
    double newest = 0;
    for (const auto& entry : earlier) {
        if (entry.timestamp != 0)
            newest = std::max(newest, entry.TimestampValue());
    }
    if (!std::isfinite(newest))
        throw PublishError("the earlier files.xml holds a time stamp that no later one can exceed");
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return std::bit_cast<std::uint64_t>(std::max(now, std::nextafter(newest, INFINITY)));
}

struct EarlierList {
    std::string text;           // empty when there is none
    std::uint64_t release = 0;  // 0 when it has no release line
};

EarlierList ReadEarlierList(const fs::path& releaseFolder, engine::FileSet& earlier,
                            engine::File& earlierSelf) {
    const fs::path listPath = releaseFolder / kListName;
    if (!fs::exists(listPath))
        return {};
    std::string text;
    {
        const MappedFile list(listPath);
        text.assign(reinterpret_cast<const char*>(list.Bytes().data()), list.Bytes().size());
    }
    bool read = false;
    try {
        read = engine::ParseUpdateList(text, earlier, earlierSelf, platform::ShowMessageBox);
    } catch (const engine::UpdateListError& error) {
        throw PublishError("the earlier " + listPath.string() + " cannot be read (" + error.what() +
                           "); move it away to publish from scratch");
    }
    if (!read) {
        throw PublishError("the earlier " + listPath.string() +
                           " cannot be read (see above); move it away to publish from scratch");
    }
    const auto release = engine::FindReleaseLine(text);
    return {text, release ? release->release : 0};
}

// The list's last lines: its release number and expiry, then, with a key, the signature over every byte
// before it.
std::string ClosedList(std::string text, const BuildOptions& options, std::uint64_t release,
                       const SigningKey* key) {
    engine::ReleaseLine line;
    line.release = release;
    if (options.validDays) {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        line.expires = static_cast<std::int64_t>(now) + std::int64_t{86400} * *options.validDays;
    }
    text += engine::ReleaseLineText(line);
    if (key)
        text += engine::SignatureLineText(key->Sign(text));
    return text;
}

// Removes the object of a file no longer listed, unless it is the object of a listed file under another
// letter case (the same file on a case-insensitive file system).
void RemoveObject(const fs::path& releaseFolder, const std::string& listPath,
                  const std::set<std::string>& listed) {
    const fs::path object = ObjectPath(releaseFolder, listPath);
    std::error_code error;
    for (const auto& kept : listed) {
        if (engine::ComparePathsIgnoringCase(kept, listPath) == 0 &&
            fs::equivalent(object, ObjectPath(releaseFolder, kept), error)) {
            return;
        }
    }
    fs::remove(object, error);
    // Folders that held only removed objects go too; remove() leaves a folder that is not empty.
    for (fs::path folder = object.parent_path(); folder != releaseFolder && IsInside(folder, releaseFolder);
         folder = folder.parent_path()) {
        if (!fs::remove(folder, error))
            break;
    }
}

void SyncFolder(const fs::path& folder, bool wholeFileSystem) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    if (wholeFileSystem)
        ::syncfs(descriptor);
    else
        ::fsync(descriptor);
    ::close(descriptor);
}

std::string JoinProblems(const std::vector<std::string>& problems) {
    constexpr std::size_t kShown = 50;
    std::string text = "these files cannot be published:";
    for (std::size_t i = 0; i < problems.size() && i < kShown; ++i)
        text += "\n  " + problems[i];
    if (problems.size() > kShown)
        text += "\n  ... and " + std::to_string(problems.size() - kShown) + " more";
    return text;
}

// What a build will publish and over what, settled before anything in the release folder changes.
struct ReleasePlan {
    fs::path releaseFolder;
    std::optional<SigningKey> signingKey;
    std::vector<SourceFile> files;        // by list path, ignoring letter case
    std::vector<engine::File> templates;  // per file: its path and its critical and once marks
    std::vector<std::size_t> globUses;    // per --critical glob, then per --once glob
    std::string launcherName;             // empty without --launcher
    engine::FileSet earlier;
    engine::File earlierSelf;
    EarlierList earlierList;
    std::uint64_t newStamp = 0;
};

// What the compression produced: the entries of the new list.
struct PublishedFiles {
    std::vector<engine::File> entries;
    engine::File self;  // empty path without --launcher
    bool selfReused = false;
};

// Refuses what cannot be published before any work: the launcher, clashing names, an earlier list that
// cannot be read or followed.
ReleasePlan PlanRelease(const BuildOptions& options, const fs::path& gameFolder,
                        const fs::path& releaseFolder, std::ostream& notes) {
    ReleasePlan plan;
    plan.releaseFolder = releaseFolder;
    // The key is read before any work, so a wrong path costs nothing.
    if (options.signKey)
        plan.signingKey.emplace(SigningKey::Load(*options.signKey));

    GameFolderScan scan = ScanGameFolder(gameFolder, options.followLinks);
    if (options.launcher) {
        CheckLauncher(*options.launcher, scan.problems);
        plan.launcherName = options.launcher->filename().string();
        // A launcher kept in the game folder is published once, as the self entry.
        const auto copy = std::find_if(scan.files.begin(), scan.files.end(), [&](const SourceFile& file) {
            return engine::ComparePathsIgnoringCase(file.listPath, plan.launcherName) == 0;
        });
        if (copy != scan.files.end() && fs::is_regular_file(*options.launcher)) {
            if (DigestOf(MappedFile(copy->location).Bytes()) ==
                DigestOf(MappedFile(*options.launcher).Bytes())) {
                notes << "note: " << copy->listPath
                      << " in the game folder is the launcher; listed once, as the "
                      << "launcher's entry\n";
                scan.files.erase(copy);
            } else {
                scan.problems.push_back(copy->listPath +
                                        ": differs from the launcher given with --launcher, "
                                        "which the list names the same");
            }
        }
    }
    CheckNameClashes(scan.files, scan.problems);
    if (!scan.problems.empty())
        throw PublishError(JoinProblems(scan.problems));

    plan.earlierList = ReadEarlierList(releaseFolder, plan.earlier, plan.earlierSelf);
    if (plan.earlierList.release == UINT64_MAX)
        throw PublishError("the earlier files.xml holds a release number that no later one can exceed");
    plan.newStamp = NewTimestamp(plan.earlier);

    plan.files = std::move(scan.files);
    std::sort(plan.files.begin(), plan.files.end(), [](const SourceFile& a, const SourceFile& b) {
        return engine::ComparePathsIgnoringCase(a.listPath, b.listPath) < 0;
    });
    plan.globUses.assign(options.criticalGlobs.size() + options.onceGlobs.size(), 0);
    const auto matchesAny = [&](const std::vector<std::string>& globs, std::size_t useOffset,
                                const std::string& path) {
        bool matched = false;
        for (std::size_t i = 0; i < globs.size(); ++i) {
            if (GlobMatches(globs[i], path)) {
                matched = true;
                ++plan.globUses[useOffset + i];
            }
        }
        return matched;
    };
    for (const SourceFile& file : plan.files) {
        engine::File entry;
        entry.path = file.listPath;
        entry.critical = matchesAny(options.criticalGlobs, 0, file.listPath);
        entry.once = matchesAny(options.onceGlobs, options.criticalGlobs.size(), file.listPath);
        plan.templates.push_back(entry);
    }
    return plan;
}

// Writes or keeps every file's object, small files one job each on the pool, large ones cut into chunks.
PublishedFiles CompressFiles(const ReleasePlan& plan, const BuildOptions& options, BuildSummary& summary) {
    std::uint64_t totalBytes = 0;
    for (const auto& file : plan.files)
        totalBytes += file.size;
    ThreadPool pool(options.threads != 0 ? options.threads
                                         : std::max(1u, std::thread::hardware_concurrency()));
    ProgressDisplay progress(options.showProgress, totalBytes, plan.files.size());

    const auto earlierOf = [&plan](const std::string& path) -> const engine::File* {
        engine::File probe;
        probe.path = path;
        const auto found = plan.earlier.find(probe);
        return found == plan.earlier.end() ? nullptr : &*found;
    };
    std::vector<std::future<Outcome>> outcomes(plan.files.size());
    std::vector<std::size_t> largeFiles;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (plan.files[i].size > kParallelFileBytes) {
            largeFiles.push_back(i);
            continue;
        }
        outcomes[i] = pool.Submit([&, i] {
            const engine::File& entry = plan.templates[i];
            return PublishFile(plan.files[i].location, entry, earlierOf(entry.path), plan.newStamp,
                               plan.releaseFolder, nullptr, progress);
        });
    }
    // Large files are cut into chunks on this thread; their chunk jobs queue behind the small files'.
    std::exception_ptr failure;
    for (const std::size_t i : largeFiles) {
        std::promise<Outcome> done;
        outcomes[i] = done.get_future();
        try {
            done.set_value(PublishFile(plan.files[i].location, plan.templates[i],
                                       earlierOf(plan.templates[i].path), plan.newStamp, plan.releaseFolder,
                                       &pool, progress));
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    }
    PublishedFiles published;
    if (options.launcher) {
        engine::File entry;
        entry.path = plan.launcherName;
        try {
            const Outcome outcome = PublishFile(*options.launcher, entry,
                                                plan.earlierSelf.path.empty() ? nullptr : &plan.earlierSelf,
                                                plan.newStamp, plan.releaseFolder, &pool, progress);
            published.self = outcome.entry;
            published.self.timestamp = 0;  // the list's self element carries none
            published.selfReused = outcome.reused;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    for (auto& outcome : outcomes) {
        try {
            const Outcome result = outcome.get();
            published.entries.push_back(result.entry);
            ++(result.reused ? summary.reused : summary.compressed);
            summary.bytesOut += static_cast<std::uint64_t>(result.entry.size);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (options.launcher) {
        ++(published.selfReused ? summary.reused : summary.compressed);
        summary.bytesOut += static_cast<std::uint64_t>(published.self.size);
    }
    return published;
}

// Writes the new list in place of the earlier one, once it reads back (and verifies) as a launcher will
// read it.
void CommitList(const ReleasePlan& plan, const BuildOptions& options, const PublishedFiles& published,
                BuildSummary& summary) {
    // A build that changes nothing writes the same bytes under the same number; any other list is a new
    // release, numbered one up (a launcher refuses one number with two contents).
    const std::string body = UpdateListText(published.self, published.entries);
    const SigningKey* key = plan.signingKey ? &*plan.signingKey : nullptr;
    const std::uint64_t earlierRelease = plan.earlierList.release;
    std::uint64_t releaseNumber = earlierRelease + 1;
    std::string listText;
    if (earlierRelease != 0) {
        listText = ClosedList(body, options, earlierRelease, key);
        if (listText == plan.earlierList.text)
            releaseNumber = earlierRelease;
    }
    if (releaseNumber != earlierRelease)
        listText = ClosedList(body, options, releaseNumber, key);
    engine::FileSet readBack;
    engine::File readBackSelf;
    if (!engine::ParseUpdateList(listText, readBack, readBackSelf, platform::ShowMessageBox) ||
        readBack.size() != published.entries.size() || readBackSelf.path != published.self.path) {
        throw PublishError("internal error: the new list does not read back as written");
    }
    if (plan.signingKey) {
        const auto publicKey = engine::PublisherKey::Parse(plan.signingKey->PublicKeyBase64());
        const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
        if (!publicKey ||
            engine::CheckSignedList(listText, *publicKey, now, {}).refusal != engine::ListRefusal::None)
            throw PublishError("internal error: the new list does not verify with its own key");
    }
    summary.release = releaseNumber;
    summary.signedList = plan.signingKey.has_value();
    // Objects first, durably, then the list that names them.
    SyncFolder(plan.releaseFolder, true);
    AtomicFileWriter list(plan.releaseFolder / kListName);
    list.Write(listText);
    list.Commit(true);
    SyncFolder(plan.releaseFolder, false);
}

// Deletes the objects of files the new list no longer names; only after the list is in place, since the
// earlier list still named them.
void PruneObjects(const ReleasePlan& plan, const PublishedFiles& published, BuildSummary& summary) {
    std::set<std::string> listed;
    for (const auto& entry : published.entries)
        listed.insert(entry.path);
    if (!published.self.path.empty())
        listed.insert(published.self.path);
    for (const auto& entry : plan.earlier) {
        if (!listed.contains(entry.path)) {
            RemoveObject(plan.releaseFolder, entry.path, listed);
            ++summary.removed;
        }
    }
    if (!plan.earlierSelf.path.empty() && !listed.contains(plan.earlierSelf.path)) {
        RemoveObject(plan.releaseFolder, plan.earlierSelf.path, listed);
        ++summary.removed;
    }
}

}  // namespace

fs::path ObjectPath(const fs::path& releaseFolder, const std::string& listPath) {
    std::string relative = listPath;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return releaseFolder / (relative + ".bz2");
}

BuildSummary BuildRelease(const BuildOptions& options, std::ostream& notes) {
    const auto started = std::chrono::steady_clock::now();
    if (!fs::is_directory(options.gameFolder))
        throw PublishError(options.gameFolder.string() + " is not a folder");
    fs::create_directories(options.releaseFolder);
    const fs::path gameFolder = fs::canonical(options.gameFolder);
    const fs::path releaseFolder = fs::canonical(options.releaseFolder);
    if (gameFolder == releaseFolder || IsInside(releaseFolder, gameFolder) ||
        IsInside(gameFolder, releaseFolder))
        throw PublishError("the game folder and the release folder must lie apart, neither inside the other");
    const ReleaseLock lock(releaseFolder);

    const ReleasePlan plan = PlanRelease(options, gameFolder, releaseFolder, notes);
    BuildSummary summary;
    const PublishedFiles published = CompressFiles(plan, options, summary);
    CommitList(plan, options, published, summary);
    PruneObjects(plan, published, summary);

    for (std::size_t i = 0; i < options.criticalGlobs.size(); ++i) {
        if (plan.globUses[i] == 0)
            notes << "note: --critical " << options.criticalGlobs[i] << " matches no file\n";
    }
    for (std::size_t i = 0; i < options.onceGlobs.size(); ++i) {
        if (plan.globUses[options.criticalGlobs.size() + i] == 0)
            notes << "note: --once " << options.onceGlobs[i] << " matches no file\n";
    }
    summary.files = published.entries.size() + (published.self.path.empty() ? 0 : 1);
    for (const auto& file : plan.files)
        summary.bytesIn += file.size;
    if (options.launcher)
        summary.bytesIn += fs::file_size(*options.launcher);
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return summary;
}

}  // namespace brightmoor::publisher
