### The GTK backend's own menu texts (scoped catalog qiv_toolkit_gtk): Korean.

about_app = { $app }에 관하여
settings = 설정…
services = 서비스
hide_app = { $app } 가리기
hide_others = 기타 가리기
show_all = 모두 보기
quit_app = { $app } 종료
