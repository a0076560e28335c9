#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

#include "api_windows.h"

namespace test_support {

// A function that this program imports from a system library, replaced by
// one of the test's own while the object lives: every call of the program
// and of the static libraries linked into it goes through the program's
// import table, and the entry for the function there points at the
// replacement. Real() is the system's function, for the replacement to call.
class ReplacedImport {
 public:
  ReplacedImport(const char* library, const char* function, void* replacement)
      : slot(ImportSlot(library, function)) {
    if (slot == nullptr) throw std::runtime_error(std::string("no import of ") + function);
    real = *slot;
    Point(replacement);
  }
  ~ReplacedImport() { Point(real); }
  ReplacedImport(const ReplacedImport&) = delete;
  ReplacedImport& operator=(const ReplacedImport&) = delete;

  void* Real() const { return real; }

 private:
  // The entry of the import table that the loader filled with the address
  // of the library's function, found by the function's name.
  static void** ImportSlot(const char* library, const char* function) {
    auto* const base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
    const auto* const headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* from =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         from->Name != 0; ++from) {
      if (_stricmp(reinterpret_cast<const char*>(base + from->Name), library) != 0) continue;
      const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + from->OriginalFirstThunk);
      auto* address = reinterpret_cast<IMAGE_THUNK_DATA*>(base + from->FirstThunk);
      for (; name->u1.AddressOfData != 0; ++name, ++address) {
        if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
        const auto* named =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) == 0) {
          return reinterpret_cast<void**>(&address->u1.Function);
        }
      }
    }
    return nullptr;
  }

  // The table may lie in memory that is read-only once loaded.
  void Point(void* function) {
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    *slot = function;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
  }

  void** slot;
  void* real = nullptr;
};

}  // namespace test_support
