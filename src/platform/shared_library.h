#pragma once

#include <bit>

namespace talvoro {

// A system library opened while the program runs instead of linked into it, so that starting
// the program does not pay for loading it. Once open it stays loaded until the process ends.
class SharedLibrary {
  public:
    // Opens `soname` with all of its symbols bound at once; a missing library leaves it closed.
    explicit SharedLibrary(const char* soname);

    // Points `function` at the library's symbol `name`; false, and null, when the library is
    // closed or lacks it.
    template <typename F>
    bool Bind(F*& function, const char* name) const {
        function = std::bit_cast<F*>(Find(name));
        return function != nullptr;
    }

  private:
    void* Find(const char* name) const;

    void* handle_;
};

// The function table `Table` filled from `soname` by the first call, from any thread;
// null when the library is missing or Table::Bind, which looks its functions up, fails.
template <typename Table>
const Table* OpenOnce(const char* soname) {
    static const Table* const opened = [soname]() -> const Table* {
        static Table table;
        return table.Bind(SharedLibrary(soname)) ? &table : nullptr;
    }();
    return opened;
}

}  // namespace talvoro
