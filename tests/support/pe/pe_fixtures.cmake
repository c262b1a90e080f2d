# Real PE32 files from the mingw-w64 cross compiler, for the tests of the
# executable modules.  Built when i686-w64-mingw32-gcc is found; the tests
# get the directory in TARVEX6_MINGW_PE_DIR (undefined without the compiler,
# and those tests then skip).
find_program(TARVEX6_MINGW_GCC i686-w64-mingw32-gcc)
if(TARVEX6_MINGW_GCC)
  set(pe_dir ${CMAKE_BINARY_DIR}/pe-fixtures)
  set(pe_outputs)
  foreach(pe_name pe_module_a pe_module_b)
    set(pe_src ${CMAKE_SOURCE_DIR}/tests/support/pe/${pe_name}.c)
    set(pe_out ${pe_dir}/${pe_name}.exe)
    add_custom_command(
      OUTPUT ${pe_out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pe_dir}
      COMMAND ${TARVEX6_MINGW_GCC} -nostdlib -O1 -fno-toplevel-reorder -Wl,--enable-reloc-section
              -Wl,--file-alignment=0x200 -Wl,--section-alignment=0x200
              -Wl,--no-insert-timestamp -Wl,-e,_entry -o ${pe_out} ${pe_src}
      DEPENDS ${pe_src}
      COMMENT "Building PE32 test module ${pe_name}.exe"
      VERBATIM)
    list(APPEND pe_outputs ${pe_out})
  endforeach()
  add_custom_target(tarvex6_pe_fixtures ALL DEPENDS ${pe_outputs})
  target_compile_definitions(tarvex6testsupport PRIVATE TARVEX6_MINGW_PE_DIR="${pe_dir}")
  add_dependencies(tarvex6testsupport tarvex6_pe_fixtures)
endif()
