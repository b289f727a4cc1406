// SPDX-License-Identifier: MIT
#include "cli/output.h"

#include "cli/failure.h"
#include "cli/text_streams.h"
#include "crypt/exceptions.h"
#include "i18n/messages.h"
#include "platform/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tavo::cli {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinks = 40; // as the kernel allows

[[noreturn]] void CannotWrite(const TText& name, const TText& why) {
    throw ECommandLine(TCommandLineError::InputOutput,
                       Message("cannot write {name}: {reason}", {{"name", name}, {"reason", why}}));
}

struct TTarget {
    enum class TKind { NewFile, RegularFile, Direct, Descriptor } kind;
    fs::path path;
    unsigned mode = 0;
    int descriptor = -1;
    platform::TFileStatus status; // a regular file's
};

// Follows symbolic links from path to what it names in the end.
TTarget ResolveTarget(const fs::path& given, const TText& name) {
    fs::path path = given;
    for (int links = 0;; ++links) {
        if (const auto own = platform::OwnDescriptorNamed(path))
            return {TTarget::TKind::Descriptor, path, 0, *own, {}};
        platform::TFileStatus status;
        if (const int error = platform::StatusOfName(path, status); error != 0)
            CannotWrite(name, SystemError(error));
        switch (status.kind) {
        case platform::TFileKind::Missing:
            return {TTarget::TKind::NewFile, path, 0, -1, {}};
        case platform::TFileKind::SymbolicLink: {
            // As the kernel's protected_symlinks: a link that another user put in the
            // name may lead anywhere that this process, not that user, may write.
            if (status.ownedByOthers)
                CannotWrite(name, Message("{link} is a symbolic link owned by another user, "
                                          "which is not followed",
                                          {{"link", Quoted(path)}}));
            if (links == kMaxLinks)
                CannotWrite(name, SystemError(ELOOP));
            fs::path target;
            if (const int error = platform::ReadSymbolicLink(path, target); error != 0)
                CannotWrite(name, SystemError(error));
            path = target.is_absolute() ? target : path.parent_path() / target;
            continue;
        }
        case platform::TFileKind::Folder:
            CannotWrite(name, Message("it is a folder"));
        case platform::TFileKind::Regular:
            return {TTarget::TKind::RegularFile, path, status.permissions, -1, status};
        case platform::TFileKind::Other:
            return {TTarget::TKind::Direct, path, 0, -1, {}};
        }
    }
}

} // namespace

TOutput::TOutput(const std::optional<fs::path>& path, unsigned newFileMode,
                 TStreamOutput streamOutput)
    : name_(path ? TText(Quoted(*path)) : Message("standard output")) {
    const auto spoolIfAsked = [&] {
        if (streamOutput == TStreamOutput::WholeOrNothing)
            OpenSpool();
    };
    if (!path) {
        if (platform::StandardStreamWasClosed(kStandardOutput))
            CannotWrite(name_, Message("it is closed"));
        descriptor_ = TFileDescriptor::Borrow(kStandardOutput);
        toConsole_ = StandardTextStream(kStandardOutput).isConsole;
        spoolIfAsked();
        return;
    }
    const TTarget target = ResolveTarget(*path, name_);
    switch (target.kind) {
    case TTarget::TKind::Descriptor:
        if (platform::StandardStreamWasClosed(target.descriptor) ||
            !platform::IsDescriptorOpen(target.descriptor))
            CannotWrite(name_, Message("the descriptor is not open"));
        descriptor_ = TFileDescriptor::Borrow(target.descriptor);
        spoolIfAsked();
        return;
    case TTarget::TKind::Direct:
        descriptor_ = platform::OpenFile(target.path, platform::TOpen::Write);
        if (!descriptor_.IsOpen())
            CannotWrite(name_, SystemError(errno));
        spoolIfAsked();
        return;
    case TTarget::TKind::NewFile:
        mode_ = newFileMode;
        break;
    case TTarget::TKind::RegularFile:
        // As cp does, a file this user may not change is not replaced either.
        if (!platform::MayWrite(target.path))
            CannotWrite(name_, SystemError(EACCES));
        mode_ = target.mode;
        replaced_ = target.status;
        break;
    }
    holding_ = false;
    target_ = target.path;
    OpenTemporaryBeside(target_);
}

void TOutput::OpenTemporaryBeside(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : ".";
    if (const int error = platform::OpenFolder(folder, folder_); error != 0)
        CannotWrite(name_, Message("cannot create a file in {folder}: {reason}",
                                   {{"folder", Quoted(folder)}, {"reason", SystemError(error)}}));
    targetName_ = target.filename().string();
    const std::string suffix = ".tavocrypt-XXXXXX";
    // ".NAME.tavocrypt-XXXXXX", with NAME shortened where the whole would be too long.
    std::string base = targetName_;
    const std::size_t limit = platform::FileNameLimit(folder);
    if (1 + base.size() + suffix.size() > limit)
        base.resize(limit - 1 - suffix.size());
    const std::string prefix = "." + base + suffix.substr(0, suffix.size() - 6);
    RemoveStaleTemporaries(prefix);
    for (int attempt = 0;; ++attempt) {
        std::string name = prefix + "XXXXXX";
        {
            // A signal between making the file and naming it for removal must wait.
            const platform::TBlockedSignals blocked;
            descriptor_ = platform::CreateUniqueFileIn(folder_, name);
            if (!descriptor_.IsOpen())
                CannotWrite(name_,
                            Message("cannot create a file in {folder}: {reason}",
                                    {{"folder", Quoted(folder)}, {"reason", SystemError(errno)}}));
            temporaryName_ = name;
            temporary_ = folder / platform::PathFromText(name);
            platform::SetTemporaryFileToRemove(temporary_.string().c_str());
        }
        // The lock says that this writer is at work: a temporary file that no one
        // holds is a killed writer's, which a later write removes.
        if (const int error = platform::LockExclusively(descriptor_); error != 0) {
            RemoveTemporary();
            Fail(error);
        }
        platform::TFileStatus own, named;
        int error = platform::StatusOf(descriptor_, own);
        if (error == 0)
            error = platform::StatusIn(folder_, temporaryName_, named);
        if (error != 0) {
            RemoveTemporary();
            Fail(error);
        }
        if (named.kind == platform::TFileKind::Regular && platform::SameFile(own, named))
            return;
        // Another writer took it for a killed one's before it was locked: another.
        const platform::TBlockedSignals blocked;
        descriptor_.Close();
        platform::SetTemporaryFileToRemove(nullptr);
        temporary_.clear();
        if (attempt == 10)
            Fail(EAGAIN);
    }
}

// The temporary files of this target that no writer holds any more (its writer was
// killed): they hold what was to replace the target, cipher texts alone, and go.
void TOutput::RemoveStaleTemporaries(const std::string& prefix) {
    std::vector<std::string> names;
    if (platform::ListFolder(folder_.path, names) != 0)
        return;
    for (const std::string& name : names) {
        if (!platform::IsUniqueNameOf(name, prefix))
            continue;
        platform::TFileStatus named, opened;
        if (platform::StatusIn(folder_, name, named) != 0 ||
            named.kind != platform::TFileKind::Regular || !named.ownedByThisUser)
            continue;
        const TFileDescriptor file = platform::OpenIn(folder_, name);
        if (!file.IsOpen() || platform::StatusOf(file, opened) != 0 ||
            !platform::SameFile(named, opened) || platform::TryLockExclusively(file) != 0)
            continue;
        if (platform::StatusIn(folder_, name, named) == 0 && platform::SameFile(named, opened))
            platform::RemoveFileIn(folder_, name);
    }
}

// The spool has no name, so that nothing is left behind whatever ends the process.
void TOutput::OpenSpool() {
    const fs::path folder = platform::TemporaryFolder();
    TFileDescriptor spool = platform::CreateNamelessFile(folder);
    if (!spool.IsOpen())
        CannotWrite(name_, Message("cannot make a file in the temporary folder {folder} to hold "
                                   "the output until it is whole: {reason} (TMPDIR names it)",
                                   {{"folder", Quoted(folder)}, {"reason", SystemError(errno)}}));
    stream_ = std::move(descriptor_);
    descriptor_ = std::move(spool);
    holding_ = false;
}

void TOutput::SendSpool() {
    if (const int error = platform::Rewind(descriptor_); error != 0)
        CannotWrite(name_, Message("cannot read back the temporary file: {reason}",
                                   {{"reason", SystemError(error)}}));
    TSecureBytes piece(64 << 10);
    for (;;) {
        const std::ptrdiff_t count = descriptor_.ReadSome(piece);
        if (count < 0)
            CannotWrite(name_, Message("cannot read back the temporary file: {reason}",
                                       {{"reason", SystemError(errno)}}));
        if (count == 0)
            break;
        SendToStream(stream_, std::span(piece).first(static_cast<std::size_t>(count)));
    }
    descriptor_ = std::move(stream_);
}

// A console takes text, not bytes: whole UTF-8 sequences, the rest held for the next
// piece.
void TOutput::SendToStream(const TFileDescriptor& stream, std::span<const std::uint8_t> bytes) {
    if (!toConsole_) {
        if (const int error = stream.WriteAll(bytes); error != 0)
            Fail(error);
        return;
    }
    consoleHeld_.insert(consoleHeld_.end(), bytes.begin(), bytes.end());
    std::size_t whole = consoleHeld_.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, consoleHeld_.size()); ++back) {
        const std::uint8_t byte = consoleHeld_[consoleHeld_.size() - back];
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const std::size_t length = byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        if (byte >= 0xC0 && length > back)
            whole = consoleHeld_.size() - back;
        break;
    }
    if (const int error =
            platform::WriteToConsole(stream.Get(), AsText(consoleHeld_).substr(0, whole));
        error != 0)
        Fail(error);
    consoleHeld_.erase(consoleHeld_.begin(),
                       consoleHeld_.begin() + static_cast<std::ptrdiff_t>(whole));
}

void TOutput::RemoveTemporary() noexcept {
    if (temporary_.empty())
        return;
    const platform::TBlockedSignals blocked;
    descriptor_.Close();
    platform::RemoveFileIn(folder_, temporaryName_);
    platform::SetTemporaryFileToRemove(nullptr);
    temporary_.clear();
}

TOutput::~TOutput() {
    RemoveTemporary();
}

void TOutput::ReplaceOnly(const platform::TFileStatus& read, const TText& refusal,
                          TFileDescriptor& held) {
    expected_ = read;
    refusal_ = refusal;
    fileRead_ = &held;
}

// The target's name still holds the file that was read, as it was read.
bool TOutput::HoldsTheFileRead() const noexcept {
    platform::TFileStatus now;
    return platform::StatusIn(folder_, targetName_, now) == 0 &&
           now.kind == platform::TFileKind::Regular && platform::SameFile(now, *expected_) &&
           now.size == expected_->size &&
           now.modifiedAtNanoseconds == expected_->modifiedAtNanoseconds;
}

void TOutput::Fail(int error) const {
    CannotWrite(name_, SystemError(error));
}

void TOutput::Write(std::span<const std::uint8_t> bytes) {
    if (!holding_) {
        WriteOut(bytes);
        return;
    }
    // A short output touches no more memory than it needs (all of it is wiped when
    // freed); one past 64 KiB gets the whole hold-back at once, not copied over and
    // over as doubling would.
    const std::size_t needed = held_.size() + bytes.size();
    if (needed > held_.capacity()) {
        const bool whole = needed > (64 << 10);
        held_.reserve(whole ? kHoldBack + bytes.size() : 2 * needed);
        if (whole)
            platform::PrefaultPages(held_.data(), held_.capacity());
    }
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    if (held_.size() > kHoldBack) {
        holding_ = false;
        WriteOut(held_);
        held_.clear();
        held_.shrink_to_fit();
    }
}

void TOutput::WriteOut(std::span<const std::uint8_t> bytes) {
    // While a spool holds the output, descriptor_ is the spool.
    if (stream_.IsOpen()) {
        if (const int error = descriptor_.WriteAll(bytes); error != 0)
            Fail(error);
        return;
    }
    SendToStream(descriptor_, bytes);
}

void TOutput::Write(std::string_view text) {
    Write(AsBytes(text));
}

void TOutput::Commit() {
    if (stream_.IsOpen())
        SendSpool();
    if (temporary_.empty()) {
        WriteOut(held_);
        held_.clear();
        holding_ = false;
        // What is left of a console's text is no whole character: shown as one.
        if (!consoleHeld_.empty())
            if (const int error = platform::WriteToConsole(descriptor_.Get(), AsText(consoleHeld_));
                error != 0)
                Fail(error);
        consoleHeld_.clear();
        return;
    }
    // The owner and group of the file replaced, then its mode (which a change of
    // owner may clear); while it is written, the text is readable by its owner alone.
    if (replaced_)
        platform::KeepOwnerAndGroup(descriptor_, *replaced_);
    int error = platform::SetPermissions(descriptor_, mode_);
    if (error == 0)
        error = platform::SyncToDisk(descriptor_);
    // Where the system replaces open files, the temporary file stays open (and
    // locked, so that no later writer takes it for a killed one's) until it is in
    // place, and so does the file read (so that the next rewrite waits for this one).
    const bool closeFirst = !platform::ReplacesOpenFiles();
    if (error == 0 && closeFirst)
        error = descriptor_.Close();
    if (error == 0 && expected_ && !HoldsTheFileRead()) {
        RemoveTemporary();
        throw EChangedMeanwhile(*refusal_);
    }
    if (error == 0 && closeFirst && fileRead_)
        fileRead_->Close();
    if (error == 0)
        error = platform::ReplaceFileIn(folder_, temporaryName_, targetName_);
    if (error != 0) {
        RemoveTemporary();
        Fail(error);
    }
    const platform::TBlockedSignals blocked;
    platform::SetTemporaryFileToRemove(nullptr);
    temporary_.clear();
    // Written through before it was put in place: closing it can tell no more.
    (void)descriptor_.Close();
}

} // namespace tavo::cli
