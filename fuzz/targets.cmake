# Every fuzz target and the libraries its body needs (joined by commas), in
# pairs. The fuzz build (CMakeLists.txt) builds each with libFuzzer; the test
# build (seeds.cmake) runs each body over its seeds.
set(clock_fuzz_targets
    fuzz_runeform qsf_markup
    fuzz_svg_reader qsf_images
    fuzz_png qsf_images
    fuzz_jpeg qsf_images
    fuzz_jng qsf_images
    fuzz_xfile clock_skins
    fuzz_midi platform_mci,qsf_core
    fuzz_skin_expression clock_skins
    fuzz_skin_document clock_skins
    fuzz_skin_template clock_skins
    fuzz_skin_paint skin_tool)

# Calls BODY (a function name) with each target's name and libraries, for the
# targets whose first library this build has.
function(clock_each_fuzz_target body)
  list(LENGTH clock_fuzz_targets count)
  math(EXPR last "${count} - 1")
  foreach(at RANGE 0 ${last} 2)
    math(EXPR next "${at} + 1")
    list(GET clock_fuzz_targets ${at} name)
    list(GET clock_fuzz_targets ${next} entry)
    string(REPLACE "," ";" libraries "${entry}")
    list(GET libraries 0 first)
    if(TARGET ${first})
      cmake_language(CALL ${body} ${name} "${libraries}")
    endif()
  endforeach()
endfunction()
