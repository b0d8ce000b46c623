# The UEFI applications ZYTBURNR.EFI and ZYTBURN2.EFI: the core and the UEFI platform backend
# (platform/uefi) compiled freestanding for the firmware with Debian's gnu-efi, linked as a
# relocatable ELF shared object with gnu-efi's start-up code and linker script, then converted
# to a PE32+ EFI application.
#
# zyt_uefi_applications(SOURCE_DIR) defines the targets; the .EFI files land in the current
# binary directory. With ZYT_UEFI_EC_BRIDGE on, it also makes the EC bridge build of both programs
# in bridge/ (a test build, never installed): the same objects linked with the EC mailbox ports
# sent over a UART to `ecsim ec-bridge` (platform/uefi/ec_bridge.cpp). The shipped files' link is
# the same with and without it.

option(ZYT_UEFI_EC_BRIDGE "Also build the EC bridge build of the UEFI programs (for tests)" OFF)

set(ZYT_GNU_EFI_HINTS /usr/lib /usr/lib64 /usr/lib/gnuefi /usr/lib/x86_64-linux-gnu)

function(zyt_find_gnu_efi)
  find_path(ZYT_GNU_EFI_INCLUDE_DIR efi.h PATHS /usr/include/efi /usr/local/include/efi)
  find_file(ZYT_GNU_EFI_CRT0 crt0-efi-x86_64.o PATHS ${ZYT_GNU_EFI_HINTS})
  find_file(ZYT_GNU_EFI_LDS elf_x86_64_efi.lds PATHS ${ZYT_GNU_EFI_HINTS})
  find_library(ZYT_GNU_EFI_LIB gnuefi PATHS ${ZYT_GNU_EFI_HINTS})
  find_program(ZYT_UEFI_LD NAMES ld.bfd ld)
  find_program(ZYT_UEFI_OBJCOPY NAMES objcopy)
  foreach(item ZYT_GNU_EFI_INCLUDE_DIR ZYT_GNU_EFI_CRT0 ZYT_GNU_EFI_LDS ZYT_GNU_EFI_LIB ZYT_UEFI_LD
               ZYT_UEFI_OBJCOPY)
    if(NOT ${item})
      message(FATAL_ERROR "The UEFI build needs gnu-efi and binutils (${item} not found): "
                          "apt-get install --no-install-recommends gnu-efi binutils")
    endif()
  endforeach()
endfunction()

function(zyt_uefi_applications source_dir)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
    message(FATAL_ERROR "The UEFI build targets x86-64 firmware and builds on an x86-64 host")
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    message(FATAL_ERROR "The UEFI build uses g++ (set CMAKE_CXX_COMPILER=g++)")
  endif()
  zyt_find_gnu_efi()

  set(flags
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector -fno-stack-check
    -fshort-wchar -mno-red-zone -fpic -fno-strict-aliasing -O2
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align)

  # The core, unchanged, and the backend; the linker takes from the archive what a program uses.
  file(GLOB core_sources CONFIGURE_DEPENDS
    ${source_dir}/hw/*.cpp ${source_dir}/image/*.cpp ${source_dir}/screen/*.cpp ${source_dir}/run/*.cpp
    ${source_dir}/main_ec/*.cpp ${source_dir}/second_ec/*.cpp)
  set(backend_sources
    ${source_dir}/platform/uefi/arguments.cpp
    ${source_dir}/platform/uefi/c_library.cpp
    ${source_dir}/platform/uefi/clock_math.cpp
    ${source_dir}/platform/uefi/console.cpp
    ${source_dir}/platform/uefi/device_path.cpp
    ${source_dir}/platform/uefi/exit.cpp
    ${source_dir}/platform/uefi/file_rules.cpp
    ${source_dir}/platform/uefi/file_table.cpp
    ${source_dir}/platform/uefi/files.cpp
    ${source_dir}/platform/uefi/hardware.cpp
    ${source_dir}/platform/uefi/memory.cpp
    ${source_dir}/platform/uefi/paths.cpp
    ${source_dir}/platform/uefi/ports_time.cpp
    ${source_dir}/platform/uefi/rename.cpp
    ${source_dir}/platform/uefi/shell.cpp
    ${source_dir}/platform/uefi/start.cpp
    ${source_dir}/platform/uefi/volumes.cpp)
  add_library(zyt_uefi STATIC ${core_sources} ${backend_sources})

  foreach(program zytburnr zytburn2)
    add_library(${program}_efi_entry OBJECT ${source_dir}/apps/uefi/${program}_efi.cpp)
  endforeach()
  set(compiled zyt_uefi zytburnr_efi_entry zytburn2_efi_entry)
  if(ZYT_UEFI_EC_BRIDGE)
    add_library(zyt_uefi_ec_bridge OBJECT ${source_dir}/platform/uefi/ec_bridge.cpp)
    list(APPEND compiled zyt_uefi_ec_bridge)
  endif()

  foreach(target ${compiled})
    set_target_properties(${target} PROPERTIES CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON
                                               CXX_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
    target_compile_options(${target} PRIVATE ${flags})
    target_compile_definitions(${target} PRIVATE GNU_EFI_USE_MS_ABI)
    target_include_directories(${target} PRIVATE ${source_dir} ${source_dir}/platform/include)
    target_include_directories(${target} SYSTEM PRIVATE ${ZYT_GNU_EFI_INCLUDE_DIR}
                                                        ${ZYT_GNU_EFI_INCLUDE_DIR}/x86_64)
  endforeach()

  get_filename_component(gnu_efi_lib_dir ${ZYT_GNU_EFI_LIB} DIRECTORY)
  set(builds shipped)
  if(ZYT_UEFI_EC_BRIDGE)
    list(APPEND builds bridge)
  endif()
  foreach(build ${builds})
    foreach(program zytburnr zytburn2)
      string(TOUPPER ${program} name)
      if(build STREQUAL "shipped")
        set(out_dir ${CMAKE_CURRENT_BINARY_DIR})
        set(extra_objects "")
        set(wrap_options "")
        set(target ${program}_efi)
      else()
        set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/bridge)
        set(extra_objects $<TARGET_OBJECTS:zyt_uefi_ec_bridge>)
        set(wrap_options --wrap=_Z8port_in8t --wrap=_Z9port_out8th)
        set(target ${program}_bridge_efi)
      endif()
      set(shared ${out_dir}/${program}.so)
      set(application ${out_dir}/${name}.EFI)
      add_custom_command(
        OUTPUT ${shared}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
        COMMAND ${ZYT_UEFI_LD} -nostdlib -shared -Bsymbolic -znocombreloc --no-undefined
                ${wrap_options} -T ${ZYT_GNU_EFI_LDS} ${ZYT_GNU_EFI_CRT0}
                $<TARGET_OBJECTS:${program}_efi_entry> ${extra_objects} $<TARGET_FILE:zyt_uefi>
                -L${gnu_efi_lib_dir} -lgnuefi -o ${shared}
        DEPENDS ${program}_efi_entry zyt_uefi $<TARGET_OBJECTS:${program}_efi_entry>
                $<TARGET_FILE:zyt_uefi> ${extra_objects}
        COMMAND_EXPAND_LISTS
        COMMENT "Linking ${build} ${program}.so")
      add_custom_command(
        OUTPUT ${application}
        COMMAND ${ZYT_UEFI_OBJCOPY} -j .text -j .sdata -j .data -j .dynamic -j .dynsym -j .rel
                -j .rela -j .rel.* -j .rela.* -j .reloc --target efi-app-x86_64 ${shared}
                ${application}
        DEPENDS ${shared}
        COMMENT "Making ${build} ${name}.EFI")
      add_custom_target(${target} ALL DEPENDS ${application})
    endforeach()
  endforeach()
  include(GNUInstallDirs)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ZYTBURNR.EFI ${CMAKE_CURRENT_BINARY_DIR}/ZYTBURN2.EFI
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zytburn)
endfunction()
