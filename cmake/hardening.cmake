# Debian's usual hardening for every program and library of the build: stack protector and
# stack clash protection, fortified libc calls, format checks, control-flow protection
# where the processor has it, position-independent executables, a read-only relocation
# table bound at start (full RELRO) and a stack that cannot be executed.
include(CheckPIESupported)
include(CheckCXXCompilerFlag)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
# The linker marks a binary as protected only when every object it links is: Debian 12's
# C runtime start files are not, Debian 13's are.
check_cxx_compiler_flag(-fcf-protection TESSORA_HAS_CF_PROTECTION)
if(TESSORA_HAS_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()
# _FORTIFY_SOURCE only works with optimisation; the sanitizers check the same calls
# themselves and do not mix with the fortified ones.
if(NOT TESSORA_SANITIZE AND NOT TESSORA_FUZZ)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
