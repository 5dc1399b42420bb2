# Checks that the shared library exports the QD_ functions and the lock
# classes, and nothing else.
#   cmake -DLIBRARY=<path> -DTOOL=<nm or objdump> -P exports.cmake
set(expected
  QD_AlarmArm QD_AlarmDisArm QD_AlarmIOQuery QD_ArmPwdQuery QD_ChangeUserPassword QD_CleanupStack
  QD_CreateInstance QD_GetKeepAliveInfo QD_GetLastError QD_GetRegisterIP QD_InfoPush QD_InitStack
  QD_MCastParamSet QD_MCastServiceStart QD_MCastServiceStop QD_NotifyQDC QD_NotifyQDCAlarm QD_Register
  QD_Register2 QD_ReleaseInstance QD_SH_ConfigUploadNotify QD_SH_DeviceControl QD_SH_Scene2ArmStateGet
  QD_SH_SceneControl QD_SetKeepAliveInfo QD_SetLocalInfo QD_UnRegister QD_WeatherPush)

if(TOOL MATCHES "objdump")
  execute_process(COMMAND ${TOOL} -p ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
  # The export name table: "[Ordinal/Name Pointer] Table", then one line
  # "\t[   3] QD_InitStack" per name, then a blank line.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]*\n)*" section "${table}")
  string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^\n]*" rows "${section}")
  set(names "")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE ".*\\] " "" name "${row}")
    list(APPEND names ${name})
  endforeach()
else()
  execute_process(COMMAND ${TOOL} -D --defined-only --format=posix ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE failed)
  string(REPLACE "\n" ";" rows "${table}")
  set(names "")
  foreach(row IN LISTS rows)
    # Version nodes and the like are not functions or data.
    if(row MATCHES "^([^ ]+) [TtDdBbRrVWiu] ")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()
if(failed)
  message(FATAL_ERROR "${TOOL} failed on ${LIBRARY}")
endif()

set(functions "")
set(others "")
foreach(name IN LISTS names)
  if(name MATCHES "^QD_")
    list(APPEND functions ${name})
  elseif(name MATCHES "CQDMutex")
    # The lock classes (mangled names).
  else()
    list(APPEND others ${name})
  endif()
endforeach()
list(SORT functions)
list(SORT expected)
if(NOT functions STREQUAL expected)
  message(FATAL_ERROR "exported functions differ:\n  got      ${functions}\n  expected ${expected}")
endif()
if(others)
  message(FATAL_ERROR "exports beyond the interface: ${others}")
endif()
foreach(class CQDMutexThreadBase CQDMutexGuardT)
  if(NOT names MATCHES "${class}")
    message(FATAL_ERROR "the lock class ${class} is not exported")
  endif()
endforeach()
list(LENGTH functions count)
message(STATUS "exports: ${count} functions and the lock classes")
