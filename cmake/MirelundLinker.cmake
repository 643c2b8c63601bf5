# Links with LLVM's lld when the toolchain can use it (scripts/install-deps installs it): it links our programs
# and the test programs several times faster than the default linker. Without it the default linker is kept,
# so a machine that lacks lld builds the same programs, only more slowly.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld MIRELUND_HAVE_LLD)
if(MIRELUND_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
endif()
