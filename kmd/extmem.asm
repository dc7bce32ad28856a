; EXTMEM.KMD - extended memory, the memory above 1 MB, reached only through the BIOS block move
; (INT 15h AH=87h) as real-mode software must. The size INT 15h AH=88h reports is checked
; against the CMOS configuration (17h/18h). Then every 4 KB block is saved, written with 5555h
; and AAAAh, read back and put back, so each bit is seen holding both 0 and 1 (above 4 MB a
; pass takes one block in several, a different set each pass); a tag in the first word of
; each 64 KB bank shows address lines that make two banks one, and a tag at 1 MB an address
; line 20 that stays off. A failing block move is reported with the BIOS status.
        bits 16
        org 0
%include "kmd.inc"

TESTNUM         equ 3
BLOCK_KB        equ 4
BLOCK_WORDS     equ BLOCK_KB * 512
MAX_LINES       equ 8
FULL_KB         equ 4096                ; tested whole up to this size, sampled above
MAX_BANKS       equ 240                 ; 64 KB banks from 1 MB to the 16 MB the AT addresses
MAX_KB          equ MAX_BANKS * 64

start:  kmd_enter
        kmd_dispatch identify, run, interrogate

identify:
        kmd_identify TESTNUM, desc
interrogate:
        kmd_return RESULT_OK

run:    mov word [bad_words], 0
        mov word [lines], 0
        mov byte [move_failed], 0
        mov ah, 88h
        clc
        int 15h
        jnc .sized
        mov si, t_no88
        call kmd_error
        jmp .done
.sized: cmp ax, MAX_KB
        jbe .keep
        mov ax, MAX_KB
.keep:  mov [size_kb], ax
        call check_cmos
        cmp word [size_kb], 0
        je .done
        ; linear addresses of our buffers
        mov ax, cs
        mov dx, ax
        shr dx, 12
        shl ax, 4
        mov [image_lo], ax
        mov [image_hi], dl

        mov ax, 5555h
        mov di, pattern_a
        call fill_buffer
        mov ax, 0AAAAh
        mov di, pattern_b
        call fill_buffer

        call a20_check
        cmp byte [move_failed], 0
        jne .done
        call bank_check
        cmp byte [move_failed], 0
        jne .done
        call block_check

        mov ax, [bad_words]
        sub ax, [lines]
        jbe .range
        mov si, t_more
        call kmd_put
        call kmd_dec
        mov si, t_more2
        call kmd_put
.range: mov si, t_tested
        call kmd_put
        mov ax, [tested_kb]
        call kmd_dec
        mov si, t_of
        call kmd_put
        mov ax, [size_kb]
        call kmd_dec
        mov si, t_kb
        call kmd_put
        cmp word [stride], 1
        je .whole
        mov si, t_stride
        call kmd_put
        mov ax, [stride]
        call kmd_dec
        mov si, t_set
        call kmd_put
        mov ax, [set]
        inc ax
        call kmd_dec
        mov si, t_set2
        call kmd_put
        mov ax, [stride]
        call kmd_dec
        mov si, t_set3
        call kmd_put
.whole: mov si, t_crlf
        call kmd_put
.done:  kmd_finish desc

; check_cmos: the reported size against the configured one.
check_cmos:
        mov al, 18h
        call kmd_cmos_read
        mov ah, al
        mov al, 17h
        call kmd_cmos_read
        cmp ax, [size_kb]
        je .ok
        push ax
        mov si, t_size
        call kmd_error
        mov ax, [size_kb]
        call kmd_dec
        mov si, t_size2
        call kmd_put
        pop ax
        call kmd_dec
        mov si, t_size3
        call kmd_put
.ok:    ret

; fill_buffer: BLOCK_WORDS words of AX at DS:DI.
fill_buffer:
        push ds
        pop es
        mov cx, BLOCK_WORDS
        rep stosw
        ret

; block_check: the 4 KB blocks of this pass, the last one possibly shorter. Memory of up to
; FULL_KB is tested whole; of more, one block in every `stride`, a different set each pass, so
; that `stride` passes cover it all while one pass stays short (each word moved costs the
; BIOS about a microsecond).
block_check:
        mov word [tested_kb], 0
        mov ax, [size_kb]
        add ax, FULL_KB - 1
        xor dx, dx
        mov cx, FULL_KB
        div cx
        mov [stride], ax
        mov ax, [passes]
        inc word [passes]
        xor dx, dx
        div word [stride]
        mov [set], dx
        mov ax, BLOCK_KB
        mul dx
        mov [offset_kb], ax             ; the first block of this pass's set
.block: mov ax, [size_kb]
        sub ax, [offset_kb]
        jbe .ret
        cmp ax, BLOCK_KB
        jbe .len
        mov ax, BLOCK_KB
.len:   mov cx, 9
        shl ax, cl
        mov [block_words], ax
        mov ax, [offset_kb]
        call kb_to_linear
        mov [ext_lo], ax
        mov [ext_hi], dl
        call test_block
        cmp byte [move_failed], 0
        jne .ret
        mov ax, [block_words]
        shr ax, 9
        add [tested_kb], ax
        mov ax, BLOCK_KB
        mul word [stride]
        add [offset_kb], ax
        jmp .block
.ret:   ret

; test_block: saves the block at ext_lo/hi, checks both patterns and puts it back.
test_block:
        mov si, saved
        call ext_to_buffer
        jc .ret
        mov si, pattern_a
        mov ax, 5555h
        call pattern_pass
        jc .ret
        mov si, pattern_b
        mov ax, 0AAAAh
        call pattern_pass
        jc .ret
        mov si, saved
        call buffer_to_ext
.ret:   ret

; pattern_pass: writes the pattern buffer at SI into the block, reads it back, and compares
; each word with AX. CF when a move failed.
pattern_pass:
        push ax
        call buffer_to_ext
        pop ax
        jc .ret
        push ax
        mov si, readback
        call ext_to_buffer
        pop ax
        jc .ret
        push ds
        pop es
        mov di, readback
        mov cx, [block_words]
.scan:  repe scasw
        je .done
        call bad_word
        jcxz .done
        jmp .scan
.done:  clc
.ret:   ret

; bad_word: the word before DI in readback did not hold AX. Keeps AX, CX, DI.
bad_word:
        cmp word [bad_words], 0FFFFh
        je .count
        inc word [bad_words]
.count: cmp word [lines], MAX_LINES
        jae .ret
        inc word [lines]
        pusha
        mov bx, ax
        mov si, t_bad
        call kmd_error
        sub di, 2
        mov cx, [di]
        mov ax, di
        sub ax, readback
        xor dx, dx
        add ax, [ext_lo]
        adc dl, [ext_hi]
        call put_linear
        mov ax, bx
        call kmd_mismatch
        popa
.ret:   ret

; a20_check: with address line 20 off, 100000h is 000000h again. A tag written at 1 MB must
; leave the first word of the vector table alone; interrupts stay off while it might not.
a20_check:
        pushf
        cli
        push es
        xor ax, ax
        mov es, ax
        mov ax, [es:0]
        mov [low_word], ax
        mov word [ext_lo], 0
        mov byte [ext_hi], 10h
        mov si, a20_saved
        mov cx, 1
        call ext_word_to
        jc .out
        mov ax, [low_word]
        not ax
        mov [a20_tag], ax
        mov si, a20_tag
        call word_to_ext
        jc .out
        mov ax, [es:0]
        cmp ax, [low_word]
        je .fine
        mov ax, [low_word]
        mov [es:0], ax
        mov byte [move_failed], 1
        mov si, t_a20_alias
        call kmd_error
        jmp .out
.fine:  mov si, a20_saved
        call word_to_ext
.out:   pop es
        popf
        ret

; bank_check: the first word of each 64 KB bank is saved, given the bank's number, and read
; back after all banks have been written; a bank whose word was overwritten by a later bank
; shares its address with it. All first words are put back.
bank_check:
        mov ax, [size_kb]
        mov cl, 6
        shr ax, cl
        cmp ax, MAX_BANKS
        jbe .n
        mov ax, MAX_BANKS
.n:     mov [banks], ax
        test ax, ax
        jz .ret
        xor bx, bx                      ; save each bank's first word
.save:  call bank_linear
        lea si, [bank_saved + bx]
        mov cx, 1
        call ext_word_to
        jc .ret
        add bx, 2
        call banks_left
        jb .save
        xor bx, bx                      ; tag each with its number and complement
.tag:   call bank_linear
        mov ax, bx
        shr ax, 1
        mov ah, al
        not ah
        mov [bank_word], ax
        mov si, bank_word
        call word_to_ext
        jc .ret
        add bx, 2
        call banks_left
        jb .tag
        xor bx, bx                      ; every tag must still be there
.read:  call bank_linear
        mov si, bank_word
        mov cx, 1
        call ext_word_to
        jc .ret
        mov ax, bx
        shr ax, 1
        mov ah, al
        not ah
        cmp ax, [bank_word]
        je .good
        call bad_bank
.good:  add bx, 2
        call banks_left
        jb .read
        xor bx, bx                      ; put the first words back
.back:  call bank_linear
        lea si, [bank_saved + bx]
        call word_to_ext
        jc .ret
        add bx, 2
        call banks_left
        jb .back
.ret:   ret

; banks_left: compares BX/2 with the bank count (JB while banks remain).
banks_left:
        push ax
        mov ax, bx
        shr ax, 1
        cmp ax, [banks]
        pop ax
        ret

; bank_linear: ext_lo/hi = the address of bank BX/2 (1 MB + BX/2 * 64 KB).
bank_linear:
        push ax
        mov ax, bx
        shr ax, 1
        add al, 10h
        mov [ext_hi], al
        mov word [ext_lo], 0
        pop ax
        ret

; bad_bank: bank BX/2 reads AX's expected tag wrongly: its word holds another bank's tag.
bad_bank:
        pusha
        mov si, t_bank
        call kmd_error
        xor ax, ax
        mov dl, [ext_hi]
        call put_linear
        mov si, t_bank2
        call kmd_put
        mov dx, [bank_word]
        not dh
        cmp dl, dh
        jne .garbled
        cmp dl, [banks]
        jae .garbled
        mov si, t_bank3                 ; a valid tag of another bank: the two are one
        call kmd_put
        mov dl, [bank_word]
        add dl, 10h
        xor ax, ax
        call put_linear
        mov si, t_endh
        call kmd_put
        popa
        ret
.garbled:
        mov si, t_bank4
        call kmd_put
        mov ax, [bank_word]
        call kmd_hex16
        mov si, t_endh
        call kmd_put
        popa
        ret

; put_linear: DL:AX as a six-digit address.
put_linear:
        push ax
        mov al, dl
        call kmd_hex8
        pop ax
        call kmd_hex16
        ret

; kb_to_linear: DL:AX = 1 MB + AX KB.
kb_to_linear:
        mov dx, ax
        shr dx, 6
        add dx, 10h
        shl ax, 10
        ret

; ext_to_buffer / buffer_to_ext: block_words words between ext_lo/hi and the buffer at SI.
; ext_word_to / word_to_ext: CX (ext_word_to) or one word between ext_lo/hi and SI.
; All return CF when the move failed, after reporting it.
ext_to_buffer:
        mov cx, [block_words]
ext_word_to:
        push ax
        mov ax, [ext_lo]
        mov dl, [ext_hi]
        call set_source
        mov ax, si
        call buffer_descriptor
        call set_target
        pop ax
        jmp move
buffer_to_ext:
        mov cx, [block_words]
        jmp to_ext
word_to_ext:
        mov cx, 1
to_ext: push ax
        mov ax, si
        call buffer_descriptor
        call set_source
        mov ax, [ext_lo]
        mov dl, [ext_hi]
        call set_target
        pop ax
        ; fall through

; move: INT 15h AH=87h with the descriptor table; CX words. CF after reporting a failure.
move:   pusha
        push es
        push ds
        pop es
        mov si, gdt
        mov ah, 87h
        int 15h
        pop es
        jc .bad
        test ah, ah
        jnz .bad
        popa
        clc
        ret
.bad:   mov [move_status], ah
        mov byte [move_failed], 1
        mov si, t_move
        call kmd_error
        mov al, [move_status]
        call kmd_hex8
        mov si, t_move2
        call kmd_put
        mov si, t_move_other
        cmp byte [move_status], 1
        jne .m2
        mov si, t_parity
.m2:    cmp byte [move_status], 2
        jne .m3
        mov si, t_exception
.m3:    cmp byte [move_status], 3
        jne .m4
        mov si, t_a20
.m4:    call kmd_put
        popa
        stc
        ret

; buffer_descriptor: DL:AX = the linear address of offset AX in our image.
buffer_descriptor:
        mov dl, [image_hi]
        add ax, [image_lo]
        adc dl, 0
        ret

; set_source / set_target: a data descriptor for DL:AX.
set_source:
        mov [gdt + 10h + 2], ax
        mov [gdt + 10h + 4], dl
        ret
set_target:
        mov [gdt + 18h + 2], ax
        mov [gdt + 18h + 4], dl
        ret

desc    db "EXTENDED MEMORY ABOVE 1 MB BY BIOS BLOCK MOVES", 0
t_no88  db "EXTENDED MEMORY: INT 15H AH=88H (MEMORY SIZE) NOT SUPPORTED", 13, 10, 0
t_size  db "EXTENDED MEMORY SIZE: BIOS (INT 15H AH=88H) REPORTS ", 0
t_size2 db " KB, CMOS CONFIGURATION (17H/18H) SAYS ", 0
t_size3 db " KB", 13, 10, 0
t_bad   db "EXTENDED MEMORY ERROR AT ", 0
t_endh  db "H", 13, 10, 0
t_bank  db "EXTENDED MEMORY ADDRESS ERROR: THE 64 KB BANK AT ", 0
t_bank2 db "H ", 0
t_bank3 db "IS ALSO ADDRESSED AS THE BANK AT ", 0
t_bank4 db "LOST ITS TAG, READ ", 0
t_a20_alias db "EXTENDED MEMORY: ADDRESS LINE 20 STAYS OFF, 100000H READS AS 000000H", 13, 10, 0
t_more  db "EXTENDED MEMORY: ", 0
t_more2 db " MORE FAILED READS NOT LISTED", 13, 10, 0
t_tested db "EXTENDED MEMORY: ", 0
t_of    db " KB TESTED OF ", 0
t_kb    db " KB ABOVE 1 MB", 0
t_stride db ", ONE 4 KB BLOCK IN ", 0
t_set   db " (SET ", 0
t_set2  db " OF ", 0
t_set3  db "; THE NEXT PASSES TAKE THE OTHERS)", 0
t_crlf  db 13, 10, 0
t_move  db "EXTENDED MEMORY: BLOCK MOVE (INT 15H AH=87H) FAILED, STATUS ", 0
t_move2 db "H: ", 0
t_parity db "MEMORY PARITY ERROR", 13, 10, 0
t_exception db "EXCEPTION IN PROTECTED MODE", 13, 10, 0
t_a20   db "ADDRESS LINE 20 GATE FAILED", 13, 10, 0
t_move_other db "UNKNOWN STATUS", 13, 10, 0

; The table INT 15h AH=87h takes: dummy, GDT, source, target, BIOS code, BIOS stack.
gdt:    dq 0
        dq 0
        dw 0FFFFh, 0, 9300h, 0          ; source: limit FFFFh, base (filled in), data, writable
        dw 0FFFFh, 0, 9300h, 0          ; target
        dq 0
        dq 0

size_kb     dw 0
tested_kb   dw 0
stride      dw 1
set         dw 0
offset_kb   dw 0
passes      dw 0                        ; run calls so far: picks the set of blocks
block_words dw 0
bad_words   dw 0
lines       dw 0
banks       dw 0
bank_word   dw 0
ext_lo      dw 0
ext_hi      db 0
image_lo    dw 0
image_hi    db 0
low_word    dw 0
a20_saved   dw 0
a20_tag     dw 0
move_status db 0
move_failed db 0

        kmd_library
bank_saved  times MAX_BANKS dw 0
saved       times BLOCK_WORDS dw 0
readback    times BLOCK_WORDS dw 0
pattern_a   times BLOCK_WORDS dw 0
pattern_b   times BLOCK_WORDS dw 0
