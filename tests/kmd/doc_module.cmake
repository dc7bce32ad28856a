# Assembles the first ```nasm block of DOC as a reader would copy it (nasm -f bin -w+all
# -Ikmd/, warnings as errors) and runs it with `kmqt module OUT --mode MODE`; the output must
# match EXPECT and the exit status be STATUS.
file(READ ${DOC} text)
string(FIND "${text}" "```nasm\n" begin)
if(begin EQUAL -1)
  message(FATAL_ERROR "${DOC}: no ```nasm block")
endif()
math(EXPR begin "${begin} + 8")
string(SUBSTRING "${text}" ${begin} -1 rest)
string(FIND "${rest}" "\n```" end)
math(EXPR end "${end} + 1")
string(SUBSTRING "${rest}" 0 ${end} source)
get_filename_component(dir ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${dir})
file(WRITE ${OUT}.asm "${source}")
execute_process(COMMAND ${NASM} -f bin -w+all -w+error -I${INC}/ -o ${OUT} ${OUT}.asm
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${DOC}: the module does not assemble:\n${err}")
endif()
execute_process(COMMAND ${KMQT} module ${OUT} --mode ${MODE} OUTPUT_VARIABLE out ERROR_VARIABLE err
                RESULT_VARIABLE rc INPUT_FILE /dev/null)
if(NOT rc EQUAL STATUS OR NOT "${out}${err}" MATCHES "${EXPECT}")
  message(FATAL_ERROR "${DOC}: kmqt module gave exit status ${rc} (expected ${STATUS}):\n${out}${err}")
endif()
