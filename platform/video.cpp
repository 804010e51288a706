// The cells of video memory in pages of their own.
#include "platform/video.h"

#include <sys/mman.h>

#include <new>

VideoMemory::CellsPtr VideoMemory::new_cells(const Cells& from) {
  void* p = mmap(nullptr, sizeof(Cells), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return CellsPtr(new (p) Cells(from));
}

void VideoMemory::Unmap::operator()(Cells* c) const { munmap(c, sizeof(Cells)); }
