# Renders the manual page as plain text with CR LF line ends, for the Windows ZIP:
#   cmake -DGROFF=... -DPAGE=doc/qv27.1 -DOUT=qv27.txt -P cmake/manual_text.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${PAGE} OUTPUT_VARIABLE text
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "groff failed on ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
