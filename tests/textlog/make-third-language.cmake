# Copies the files of the program folder BIN that the text tests read into OUT and adds a third
# language whose own name is not ASCII, "Français": the English texts under the French name, a
# few of them in French. Run with cmake -DBIN=... -DOUT=... -P.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
foreach(entry images Help Language ProductConfig.xml)
  file(COPY "${BIN}/${entry}" DESTINATION "${OUT}")
endforeach()

file(READ "${OUT}/Language/English.xml" xml)
string(REPLACE "name=\"English\"" "name=\"Français\"" xml "${xml}")
foreach(pair
    "BTN_Help_Caption=Aide"
    "LBL_Src_Caption=Source :"
    "LBL_FreeSpace_Caption=libre : %d Mio"
    "LBL_Info1_Caption=Taille source : %d Mio"
    "Title_About=À propos de Duplicator"
    "Title_Setting=Réglages")
  string(FIND "${pair}" "=" at)
  string(SUBSTRING "${pair}" 0 ${at} key)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${pair}" ${at} -1 text)
  string(REGEX REPLACE "<text key=\"${key}\">[^<]*</text>" "<text key=\"${key}\">${text}</text>"
         xml "${xml}")
endforeach()
file(WRITE "${OUT}/Language/Français.xml" "${xml}")
