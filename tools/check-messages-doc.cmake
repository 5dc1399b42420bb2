# Fails when docs/messages.md is not what the message catalog prints.
execute_process(COMMAND ${PRINTER} ${PRINTED} RESULT_VARIABLE printed ERROR_VARIABLE problems)
if(NOT printed EQUAL 0)
  message(FATAL_ERROR "The printer of docs/messages.md found the field lists and the encoders apart:\n${problems}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${COMMITTED} ${PRINTED} RESULT_VARIABLE differs)
if(NOT differs EQUAL 0)
  message(FATAL_ERROR "docs/messages.md is out of date. Regenerate it from the tree's root:\n"
    "  cmake --build --preset release && build/release/tools/qdstack_messages_doc docs/messages.md\n"
    "(the printed file is ${PRINTED})")
endif()
