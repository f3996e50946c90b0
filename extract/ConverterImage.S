/* The converter's executable, linked in as read-only data. */
    .section .rodata
    .balign 16
    .global addrovex_converter_start
    .global addrovex_converter_end
addrovex_converter_start:
    .incbin CONVERTER_PATH
addrovex_converter_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
