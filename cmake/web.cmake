# The page in a browser (web/): `cmake --build build --target web` builds it into
# build/web/ with emscripten, in a build of its own (build/web-build/) that this one
# drives. Without emscripten (or the node that runs its tools) the target only says so.
# Where emscripten is found, the plain build makes the page with the program (QV27_WEB),
# and the suite runs it; QV27_WEB_SKIP says why the page's tests cannot run, if so.
option(QV27_WEB "Build the page with the program where emscripten is found" ON)
find_program(QV27_EMCC emcc)
find_program(QV27_EM_CONFIG em-config)
find_program(QV27_NODE NAMES nodejs node)
set(QV27_PAGE_DIR "${CMAKE_BINARY_DIR}/web")
set(QV27_WEB_BUILD "${CMAKE_BINARY_DIR}/web-build")
if(QV27_EMCC AND QV27_EM_CONFIG AND QV27_NODE)
  execute_process(COMMAND ${QV27_EM_CONFIG} EMSCRIPTEN_ROOT OUTPUT_VARIABLE emscripten_root
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE em_config_failed)
  set(toolchain "${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
endif()
if(QV27_EMCC AND QV27_NODE AND NOT em_config_failed AND EXISTS "${toolchain}")
  # Debian's emscripten finds its optimizer's parser (node-acorn) there.
  set(node_path "NODE_PATH=/usr/share/nodejs")
  set(web_in_all "")
  set(QV27_WEB_SKIP "")
  if(NOT QV27_WEB)
    set(QV27_WEB_SKIP "the page is not built with the program here (QV27_WEB=OFF)")
  elseif(CMAKE_BUILD_TYPE STREQUAL "Debug" OR CMAKE_CROSSCOMPILING)
    set(QV27_WEB_SKIP "this build does not make the page (the plain build's suite runs it)")
  else()
    set(web_in_all ALL)
  endif()
  # Configured once; its own build then follows every change of its sources and of
  # its CMakeLists.txt.
  add_custom_command(OUTPUT ${QV27_WEB_BUILD}/CMakeCache.txt
    COMMAND ${CMAKE_COMMAND} -E env ${node_path} ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR}/web
            -B ${QV27_WEB_BUILD} -G ${CMAKE_GENERATOR} -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DQV27_NODE=${QV27_NODE}
            -DQV27_VERSION=${PROJECT_VERSION} -DQV27_PAGE_DIR=${QV27_PAGE_DIR}
    COMMENT "Configuring the page's build in ${QV27_WEB_BUILD}" VERBATIM)
  add_custom_target(web ${web_in_all}
    COMMAND ${CMAKE_COMMAND} -E env ${node_path} ${CMAKE_COMMAND} --build ${QV27_WEB_BUILD}
    DEPENDS ${QV27_WEB_BUILD}/CMakeCache.txt
    COMMENT "Building the page into ${QV27_PAGE_DIR}" USES_TERMINAL VERBATIM)
  set(QV27_HAVE_EMSCRIPTEN ON)
else()
  add_custom_target(web
    COMMAND ${CMAKE_COMMAND} -E echo
            "qv27: the page needs emscripten (emcc, em-config) and node: apt-get install emscripten node-acorn nodejs"
    COMMAND ${CMAKE_COMMAND} -E false VERBATIM)
  set(QV27_HAVE_EMSCRIPTEN OFF)
  set(QV27_WEB_SKIP "emscripten is not installed (apt-get install emscripten node-acorn): the page is not built")
endif()
if(NOT QV27_NODE)
  set(QV27_NODE node)
endif()
