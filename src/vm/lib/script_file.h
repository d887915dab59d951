// A file that a script has open. Reading and writing may alternate freely. Not locked.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "base/file.h"
#include "vm/lib/characters.h"

// Scripts pass these numbers.
enum class ScriptFileMode : cell { Read, Write, ReadWrite, Append };
enum class SeekOrigin : cell { Start, Current, End };

class ScriptFile {
 public:
  // `ReadWrite` creates a missing file and keeps the contents of any other.
  static std::optional<ScriptFile> Open(const std::string& path, ScriptFileMode mode);
  // Removed when it is closed.
  static std::optional<ScriptFile> OpenTemporary();

  // Fails when data could not be written out. Nothing else may be called afterwards.
  bool Close();
  void Flush();

  bool Seek(cell offset, SeekOrigin origin);
  // Where the next read or write starts, for a reader that may have to give back what it read.
  int64_t Position();
  void Restore(int64_t position);
  // Counts what has just been written. 0 on failure.
  int64_t Length();

  // A line of at most `limit` characters; its newline is one of them. It also ends after a carriage
  // return that no newline follows.
  Characters ReadByteLine(size_t limit);
  // Only a newline ends this one. A line that is not UTF-8 is read as bytes instead, all of it:
  // stored files in other encodings rely on that.
  Characters ReadUtf8Line(size_t limit);

  bool Write(std::string_view bytes);

  // Both return the number of whole cells done.
  size_t ReadCells(std::span<StoredCell> cells);
  size_t WriteCells(std::span<const StoredCell> cells);

 private:
  enum class Direction { None, Reading, Writing };

  explicit ScriptFile(File stream) : stream_(std::move(stream)) {}

  FILE* StreamFor(Direction direction);

  File stream_;
  Direction direction_ = Direction::None;
};
