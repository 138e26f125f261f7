# The WebAssembly build (preset wasm, Emscripten's toolchain): the module,
# the format's lexicon, the host layer and the writers linked with the C API
# of js/src into one module, zqread.wasm and its loader, for the JavaScript
# package (js/) and the viewer (viewer/). There are no shared libraries,
# version scripts, tools, tests or install rules here: the module is linked
# in (no dlopen), and what is tested is the package, against native zqdump.
#
# Emscripten's libc++ has no floating-point to_chars/from_chars, which only
# the workbook writer uses, so the module has no xlsx; nor the description
# and plain-text writers, which the package does not offer. Exceptions stay off
# (Emscripten's default): the host layer reports memory refusals without
# them.
set(ZQ_WASM_MODULE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/Core/src/Readers/zqread)
file(GLOB ZQ_WASM_SOURCES CONFIGURE_DEPENDS
     ${ZQ_WASM_MODULE_DIR}/*/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/Core/src/Host/*.cpp
     ${CMAKE_CURRENT_SOURCE_DIR}/Core/src/Convert/*.cpp)
list(FILTER ZQ_WASM_SOURCES EXCLUDE REGEX
     "/Host/loader\\.cpp$|/Convert/xlsx_[a-z_]*\\.cpp$|/Convert/(info|plain)_format\\.cpp$")

# The writers' header-only libraries (fmt, RapidJSON, nlohmann/json) from
# the system's include folder, seen through links of their own folders only,
# so that no other system header comes before Emscripten's.
set(ZQ_WASM_INCLUDE ${CMAKE_BINARY_DIR}/system-headers)
foreach(header fmt/format.h rapidjson/writer.h nlohmann/json.hpp)
  get_filename_component(folder ${header} DIRECTORY)
  find_path(ZQ_WASM_${folder}_ROOT ${header} PATHS /usr/include NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  file(MAKE_DIRECTORY ${ZQ_WASM_INCLUDE})
  if(NOT EXISTS ${ZQ_WASM_INCLUDE}/${folder})
    file(CREATE_LINK ${ZQ_WASM_${folder}_ROOT}/${folder} ${ZQ_WASM_INCLUDE}/${folder} SYMBOLIC)
  endif()
endforeach()

# The sheet-name matcher's case folding, as in the native build.
include(${CMAKE_CURRENT_LIST_DIR}/case_folding.cmake)

# Bulk memory and saturating conversions (every browser of recent years
# and Node 18 have them); no RTTI, which nothing here asks for.
set(ZQ_WASM_FLAGS -O3 -flto -mbulk-memory -mnontrapping-fptoint -fno-rtti)
set(ZQ_WASM_LINK_FLAGS
    --no-entry
    # A factory the package calls with the module's bytes (wasmBinary): no
    # file system, no fetch of its own, no eval, so that it runs the same in
    # Node and in a page whose policy allows no request.
    -sMODULARIZE=1 -sEXPORT_NAME=createZqreadModule -sENVIRONMENT=web,worker
    -sFILESYSTEM=0 --js-library=${CMAKE_CURRENT_SOURCE_DIR}/js/src/no_files.js
    -sDYNAMIC_EXECUTION=0 -sSUPPORT_LONGJMP=0
    # The reader's own cap (1 GiB by default) is the limit a document meets;
    # the module's memory may grow past it by what the host layer and the
    # writers hold.
    -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB
    -sEXPORTED_FUNCTIONS=_malloc,_free
    # The smaller allocator: the reader's blocks come from the host layer's
    # own pool, so the choice shows in the size, not in the time.
    -sMALLOC=emmalloc)

add_executable(zqread_wasm ${ZQ_WASM_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/js/src/zqread_wasm.cpp
               ${CMAKE_CURRENT_SOURCE_DIR}/js/src/absent_writers.cpp)
# One module linked whole: no position-independent code.
set_target_properties(zqread_wasm PROPERTIES OUTPUT_NAME zqread SUFFIX .js POSITION_INDEPENDENT_CODE OFF
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/module)
target_include_directories(zqread_wasm PRIVATE
                           ${CMAKE_CURRENT_SOURCE_DIR}/include
                           ${CMAKE_CURRENT_SOURCE_DIR}/Core/src
                           ${CMAKE_CURRENT_SOURCE_DIR}/Core/src/Convert
                           ${ZQ_WASM_MODULE_DIR})
target_include_directories(zqread_wasm SYSTEM PRIVATE ${ZQ_WASM_INCLUDE})
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/Core/src/Host/sheet_names.cpp PROPERTIES
                            INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/generated
                            OBJECT_DEPENDS ${ZQ_CASE_FOLDING_TABLE})
target_compile_definitions(zqread_wasm PRIVATE FMT_HEADER_ONLY=1
                           ZQREAD_VERSION_TEXT="${PROJECT_VERSION}")
target_compile_options(zqread_wasm PRIVATE ${ZQ_WARNINGS} ${ZQ_WASM_FLAGS})
target_link_options(zqread_wasm PRIVATE ${ZQ_WASM_FLAGS} ${ZQ_WASM_LINK_FLAGS})
set_target_properties(zqread_wasm PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/js/src/no_files.js)

# The package (build/wasm/js, which npm pack makes the tarball of) and the
# one-file viewer (build/wasm/viewer/zqread-viewer.html), both made by Node
# from the module and the sources in js/ and viewer/.
find_program(ZQ_WASM_NODE node REQUIRED)
set(ZQ_WASM_PACKAGE ${CMAKE_BINARY_DIR}/js)
file(GLOB ZQ_WASM_JS_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/js/lib/*
     ${CMAKE_CURRENT_SOURCE_DIR}/js/package.json ${CMAKE_CURRENT_SOURCE_DIR}/js/index.d.ts
     ${CMAKE_CURRENT_SOURCE_DIR}/js/README.md ${CMAKE_CURRENT_SOURCE_DIR}/js/build.mjs)
add_custom_command(
  OUTPUT ${ZQ_WASM_PACKAGE}/index.cjs ${ZQ_WASM_PACKAGE}/index.mjs ${ZQ_WASM_PACKAGE}/zqread.wasm
  COMMAND ${ZQ_WASM_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/js/build.mjs
          --module ${CMAKE_BINARY_DIR}/module --out ${ZQ_WASM_PACKAGE}
          --version ${PROJECT_VERSION}
  DEPENDS zqread_wasm ${ZQ_WASM_JS_SOURCES}
  COMMENT "The JavaScript package in ${ZQ_WASM_PACKAGE}")
file(GLOB ZQ_WASM_VIEWER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/viewer/*)
set(ZQ_WASM_VIEWER ${CMAKE_BINARY_DIR}/viewer/zqread-viewer.html)
add_custom_command(
  OUTPUT ${ZQ_WASM_VIEWER}
  COMMAND ${ZQ_WASM_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/viewer/build.mjs
          --module ${CMAKE_BINARY_DIR}/module --out ${ZQ_WASM_VIEWER}
  DEPENDS zqread_wasm ${ZQ_WASM_VIEWER_SOURCES} ${ZQ_WASM_JS_SOURCES}
  COMMENT "The viewer ${ZQ_WASM_VIEWER}")
add_custom_target(zqread_js ALL DEPENDS ${ZQ_WASM_PACKAGE}/index.cjs ${ZQ_WASM_VIEWER})
