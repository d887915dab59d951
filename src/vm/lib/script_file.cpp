#include "vm/lib/script_file.h"

#include <sys/stat.h>

#include <bit>
#include <cerrno>

#include "vm/machine.h"

namespace {

// `OpenFile` keeps the file from the programs that the server starts.
File OpenStream(const std::string& path, ScriptFileMode mode) {
  switch (mode) {
    case ScriptFileMode::Read:
      return OpenFile(path, "rb");
    case ScriptFileMode::Write:
      return OpenFile(path, "wb");
    case ScriptFileMode::ReadWrite: {
      File existing = OpenFile(path, "r+b");
      return !existing && errno == ENOENT ? OpenFile(path, "w+b") : std::move(existing);
    }
    case ScriptFileMode::Append:
      return OpenFile(path, "ab");
  }
  return nullptr;
}

// The bytes of the next character, as far as the file has them: its first byte has as many leading
// ones as a sequence has bytes.
std::string ReadUtf8Sequence(FILE* stream) {
  std::string bytes;
  do {
    const int byte = std::getc(stream);
    if (byte == EOF) break;
    bytes += static_cast<char>(byte);
  } while (std::ssize(bytes) < std::countl_one(static_cast<uint8_t>(bytes.front())));
  return bytes;
}

}  // namespace

std::optional<ScriptFile> ScriptFile::Open(const std::string& path, ScriptFileMode mode) {
  if (File stream = OpenStream(path, mode)) return ScriptFile(std::move(stream));
  return std::nullopt;
}

std::optional<ScriptFile> ScriptFile::OpenTemporary() {
  if (File stream{std::tmpfile()}) return ScriptFile(std::move(stream));
  return std::nullopt;
}

bool ScriptFile::Close() { return std::fclose(stream_.release()) == 0; }

void ScriptFile::Flush() {
  if (direction_ == Direction::Writing) std::fflush(stream_.get());
}

bool ScriptFile::Seek(cell offset, SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Start:
      return fseeko(stream_.get(), offset, SEEK_SET) == 0;
    case SeekOrigin::Current:
      return fseeko(stream_.get(), offset, SEEK_CUR) == 0;
    case SeekOrigin::End:
      return fseeko(stream_.get(), offset, SEEK_END) == 0;
  }
  return false;
}

int64_t ScriptFile::Position() { return ftello(stream_.get()); }

void ScriptFile::Restore(int64_t position) {
  if (position >= 0) fseeko(stream_.get(), position, SEEK_SET);
}

int64_t ScriptFile::Length() {
  Flush();
  struct stat status {};
  return fstat(fileno(stream_.get()), &status) == 0 ? status.st_size : 0;
}

Characters ScriptFile::ReadByteLine(size_t limit) {
  FILE* stream = StreamFor(Direction::Reading);
  Characters line;
  for (int previous = 0; line.size() < limit && previous != '\n';) {
    const int byte = std::getc(stream);
    if (byte == EOF) break;
    if (previous == '\r' && byte != '\n') {
      std::ungetc(byte, stream);
      break;
    }
    line.push_back(byte);
    previous = byte;
  }
  return line;
}

Characters ScriptFile::ReadUtf8Line(size_t limit) {
  FILE* stream = StreamFor(Direction::Reading);
  Characters line;
  off_t bytesRead = 0;
  for (cell character = 0; line.size() < limit && character != '\n';) {
    const std::string sequence = ReadUtf8Sequence(stream);
    if (sequence.empty()) break;
    bytesRead += std::ssize(sequence);
    if (vm_UTF8Get(sequence.c_str(), nullptr, &character) != VM_RESULT_NONE) {
      fseeko(stream, -bytesRead, SEEK_CUR);
      return ReadByteLine(limit);
    }
    line.push_back(character);
  }
  return line;
}

bool ScriptFile::Write(std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), StreamFor(Direction::Writing)) == bytes.size();
}

size_t ScriptFile::ReadCells(std::span<StoredCell> cells) {
  FILE* stream = StreamFor(Direction::Reading);
  // One at a time, so that a file that ends within a cell does not change a part of that cell.
  size_t count = 0;
  cell value = 0;
  while (count < cells.size() && std::fread(&value, sizeof value, 1, stream) == 1) {
    cells[count++] = value;
  }
  return count;
}

size_t ScriptFile::WriteCells(std::span<const StoredCell> cells) {
  if (cells.empty()) return 0;
  return std::fwrite(cells.data(), sizeof(cell), cells.size(), StreamFor(Direction::Writing));
}

FILE* ScriptFile::StreamFor(Direction direction) {
  FILE* stream = stream_.get();
  // A C stream must be positioned between a read and a write.
  if (direction_ != direction && direction_ != Direction::None) fseeko(stream, 0, SEEK_CUR);
  direction_ = direction;
  // A file may have grown since its end was met.
  std::clearerr(stream);
  return stream;
}
