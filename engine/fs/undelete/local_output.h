#pragma once
// Files copied out of a partition land under one local folder. Every component of the path
// read from the partition goes through local_safe_name before any file-system call, folders are
// entered without following links, and a file is only ever created new: a taken name gets "_N".
#include <cstddef>
#include <cstdio>
#include <string>

class local_file {
 public:
  local_file() = default;
  ~local_file();
  local_file(const local_file&) = delete;
  local_file& operator=(const local_file&) = delete;

  bool is_open() const;
  // False when fewer bytes were written (the disk is full or gone).
  bool write(const void* data, std::size_t count);
  // False when the last data could not be written out.
  bool close();
  // Closes and deletes the file (a copy that could not be finished); false when it stays.
  bool discard();
  // Full local path, for log lines.
  const std::string& path() const { return path_; }
  // The written file opened again for reading (once closed); none when it cannot be.
  std::FILE* read_back() const;

 private:
  friend bool open_local_file(const char* folder, const char* relative_path, local_file* file);
  std::string path_;
#ifdef _WIN32
  std::wstring wide_path_;
  void* handle_ = reinterpret_cast<void*>(-1);
#else
  int fd_ = -1;
#endif
};

// Creates the folder (and its missing parents) as given, then below it one folder per
// component of relative_path ('/'-separated, from the partition's root) but the last, and the
// last as a new file. False, with a log line, when the file could not be created.
bool open_local_file(const char* folder, const char* relative_path, local_file* file);
// Creates the folder as open_local_file does, and below it one folder per component of
// relative_path. False, with a log line, when one could not be made.
bool make_local_folder(const char* folder, const char* relative_path);
