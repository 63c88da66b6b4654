# The control host, the package maker, and the control packages built with them (included at the end of
# src/CMakeLists.txt, once every control's library is declared).
#
# Each control's library is packaged into <build>/src/controls/<name>.pkg, beside DorvanTool, which serves it at
# the control's codebase (/WEB/LIB.cab-<n>); the host is built with the SHA-256 of each package
# (generated/acxhost/AcxKnownPackages.h) and installs no other.

add_executable(dorvan_acx_pack AcxPack.cpp)
target_link_libraries(dorvan_acx_pack PRIVATE dorvan_acxhost dorvan_kernel dorvan_platform_com dorvan_warnings)
set_target_properties(dorvan_acx_pack PROPERTIES OUTPUT_NAME "DorvanAcxPack")

# The graph control: libplotwing.so once it is built; until then the sample control built as the graph control's
# class, so that the whole road (page, package, host, window) is walked.
if(TARGET plotwing)
  set(dorvan_plotwing_library plotwing)
else()
  dorvan_control_library(dorvan_plotwing_standin SOURCES "${PROJECT_SOURCE_DIR}/tests/platform/control/SampleControl.cpp"
                         LIBS dorvan_platform_com)
  target_compile_definitions(dorvan_plotwing_standin PRIVATE DORVAN_SAMPLE_AS_PLOTWING=1)
  set(dorvan_plotwing_library dorvan_plotwing_standin)
endif()

set(DORVAN_CONTROLS_FOLDER "${CMAKE_CURRENT_BINARY_DIR}/controls" CACHE INTERNAL "The control packages built beside DorvanTool")
set(dorvan_packages "")
# dorvan_control_package(<file name> <library target> <class id> <class name> <version>)
function(dorvan_control_package file target classid classname version)
  set(package "${DORVAN_CONTROLS_FOLDER}/${file}")
  # The library goes in without its debugging sections (a sanitizer build's would not fit a package); its
  # symbols stay.
  set(packed "${CMAKE_CURRENT_BINARY_DIR}/packed-lib${classname}.so")
  add_custom_command(OUTPUT "${package}"
                     COMMAND ${CMAKE_COMMAND} -E make_directory "${DORVAN_CONTROLS_FOLDER}"
                     COMMAND ${CMAKE_OBJCOPY} --strip-debug "$<TARGET_FILE:${target}>" "${packed}"
                     COMMAND dorvan_acx_pack package "${package}" "${packed}"
                             "lib${classname}.so" ${classid} ${classname} ${version}
                     DEPENDS dorvan_acx_pack ${target} VERBATIM)
  set(dorvan_packages ${dorvan_packages} "${package}" PARENT_SCOPE)
endfunction()
dorvan_control_package(plotwing.pkg ${dorvan_plotwing_library} 5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73 plotwing "1,0,0,0")
if(TARGET corvane)
  dorvan_control_package(corvane.pkg corvane A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48 corvane "4,0,2,0")
endif()

set(DORVAN_ACX_GENERATED "${CMAKE_CURRENT_BINARY_DIR}/generated" CACHE INTERNAL "The control host's generated headers")
add_custom_command(OUTPUT "${DORVAN_ACX_GENERATED}/acxhost/AcxKnownPackages.h"
                   COMMAND ${CMAKE_COMMAND} -E make_directory "${DORVAN_ACX_GENERATED}/acxhost"
                   COMMAND dorvan_acx_pack digests "${DORVAN_ACX_GENERATED}/acxhost/AcxKnownPackages.h" ${dorvan_packages}
                   DEPENDS dorvan_acx_pack ${dorvan_packages} VERBATIM)
add_custom_target(dorvan_control_packages DEPENDS "${DORVAN_ACX_GENERATED}/acxhost/AcxKnownPackages.h")
# The program run from the build serves the packages.
add_dependencies(dorvantool dorvan_control_packages)

# The host itself needs a display's window system: built where Qt 6 is.
if(TARGET dorvan_platform_vcl_qt)
  add_library(dorvan_acxhost_qt STATIC acxhost/qt/AcxHostQt.cpp)
  target_link_libraries(dorvan_acxhost_qt PUBLIC dorvan_acxhost PRIVATE Qt6::Widgets dorvan_warnings)
  add_executable(dorvan_acx_host AcxHost.cpp "${DORVAN_ACX_GENERATED}/acxhost/AcxKnownPackages.h")
  target_include_directories(dorvan_acx_host PRIVATE "${DORVAN_ACX_GENERATED}")
  target_link_libraries(dorvan_acx_host PRIVATE dorvan_acxhost_qt dorvan_acxhost dorvan_platform_com dorvan_platform_os
                        dorvan_warnings)
  set_target_properties(dorvan_acx_host PROPERTIES OUTPUT_NAME "DorvanAcxHost")
  add_dependencies(dorvan_acx_host dorvan_control_packages)
endif()
