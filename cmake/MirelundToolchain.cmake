# What both builds (this one and the fuzz build) ask of the compiler and the linker to build faster.

# GCC collects its garbage each time its heap has grown by a third from a start sized for small machines; our
# units of sixteen files, heavy with templates and coroutines, spent a tenth to a fifth of their compile time in
# it. Collecting from 1 GB on, and then each time the heap doubles, keeps two compiles at a time well within a
# two-core machine's memory.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(--param=ggc-min-expand=100 --param=ggc-min-heapsize=1048576)
endif()

# Links with LLVM's lld when the toolchain can use it (scripts/install-deps installs it): it links our programs
# and the test programs several times faster than the default linker. Without it the default linker is kept,
# so a machine that lacks lld builds the same programs, only more slowly.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld MIRELUND_HAVE_LLD)
if(MIRELUND_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()
