# The JUCE modules, each compiled once, in two static libraries: tyvo_juce_core holds the modules
# without windows, for the platform stand-ins, the device layer, the simulator and the installer;
# tyvo_juce adds the graphics and window modules for the look and feel and the application.

add_library(tyvo_juce_core STATIC)
target_link_libraries(tyvo_juce_core
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_audio_basics juce::juce_audio_devices juce::juce_cryptography
  PUBLIC
    juce::pkgconfig_JUCE_CURL_LINUX_DEPS)
target_compile_definitions(tyvo_juce_core PUBLIC
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=1
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_STANDALONE_APPLICATION=1
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
  JUCE_USE_XRANDR=1
  $<$<CONFIG:Debug>:DEBUG=1 _DEBUG=1>
  $<$<NOT:$<CONFIG:Debug>>:NDEBUG=1>)
# Hand the modules' include paths (as system headers, so their warnings stay theirs) and definitions on to everything that links the library.
target_include_directories(tyvo_juce_core SYSTEM INTERFACE $<TARGET_PROPERTY:tyvo_juce_core,INCLUDE_DIRECTORIES>)
target_compile_definitions(tyvo_juce_core INTERFACE $<TARGET_PROPERTY:tyvo_juce_core,COMPILE_DEFINITIONS>)
# JUCE's own sources warn a lot under -Wall; they are not ours to fix.
target_compile_options(tyvo_juce_core PRIVATE -w)

# Linking the window modules' targets would compile the core modules again (each module target
# brings the sources of those it depends on), so this library takes only their own sources.
add_library(tyvo_juce STATIC)
foreach(module juce_data_structures juce_graphics juce_gui_basics)
  get_target_property(module_sources ${module} INTERFACE_SOURCES)
  list(FILTER module_sources INCLUDE REGEX "\\.cpp$")
  target_sources(tyvo_juce PRIVATE ${module_sources})
  target_compile_definitions(tyvo_juce PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
endforeach()
target_link_libraries(tyvo_juce PUBLIC tyvo_juce_core juce::pkgconfig_juce_graphics_LINUX_DEPS
  juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
target_compile_options(tyvo_juce PRIVATE -w)

# The two fonts, embedded from Debian's font packages.
juce_add_binary_data(tyvo_fonts
  HEADER_NAME TyvoFonts.h
  NAMESPACE BinaryData
  SOURCES
    /usr/share/fonts/truetype/roboto-fontface/roboto/Roboto-Bold.ttf
    /usr/share/fonts/truetype/noto/NotoSansHebrew-Bold.ttf)
