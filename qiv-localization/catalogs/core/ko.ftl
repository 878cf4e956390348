### The framework's own vocabulary: Korean.

## Dialog buttons
qiv_ok = 확인
qiv_cancel = 취소
qiv_yes = 예
qiv_no = 아니요
qiv_done = 완료
qiv_save = 저장
qiv_open = 열기
qiv_open_folder = 폴더 선택
qiv_close = 닫기
qiv_delete = 삭제

## Standard menu commands
qiv_cut = 오려두기
qiv_copy = 복사하기
qiv_paste = 붙여넣기
qiv_select_all = 전체 선택
qiv_undo = 실행 취소
qiv_redo = 실행 복귀
qiv_about = 정보
qiv_quit = 종료
qiv_preferences = 환경설정
qiv_minimize = 최소화
qiv_fullscreen = 전체 화면 시작

## Menu titles and application-name commands
qiv_edit = 편집
qiv_about_app = { $app }에 관하여
qiv_quit_app = { $app } 종료

## Window management
qiv_window = 윈도우
qiv_new_window = 새로운 윈도우
qiv_zoom = 확대/축소
qiv_bring_all_front = 모두 앞으로 가져오기

## Settings pieces and further menu items
qiv_settings_language = 언어
qiv_settings_theme = 화면 모드
qiv_theme_light = 라이트
qiv_theme_dark = 다크
qiv_theme_system = 시스템
qiv_toggle_sidebar = 사이드바 보기/가리기
qiv_back = 뒤로
qiv_navigation_menu = 탐색 메뉴
qiv_stepper_decrement = 감소
qiv_stepper_increment = 증가
qiv_file = 파일
qiv_view = 보기
qiv_help = 도움말
qiv_menu = 메뉴
qiv_services = 서비스
qiv_hide = 가리기
qiv_hide_others = 기타 가리기
qiv_show_all = 모두 보기

## Colour picker (accessibility names of the three drawn controls)
qiv_color = 색상
qiv_color_hue = 색조
qiv_color_shade = 채도 및 밝기
qiv_color_opacity = 불투명도

## Settings and About surfaces
qiv_settings = 설정
qiv_check_for_updates = 업데이트 확인…
qiv_settings_general = 일반
qiv_settings_updates = 업데이트
qiv_about_version = 버전 { $version }
qiv_about_build = 빌드 { $build }
qiv_about_website = 웹 사이트
qiv_about_source = 소스 코드
qiv_about_privacy = 개인정보 처리방침
qiv_about_licenses = 라이선스
qiv_about_acknowledgements = 감사의 말
qiv_settings_done = 완료
